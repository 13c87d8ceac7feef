/*
 * Checks how a model and its modules index, order and relate class definitions. The fixture cases
 * run on a model holding the core module and one test module, going from lookup by id or name,
 * through member order and inherited copies, to subclass tests, types and refused instantiation.
 * The module cases build small models of their own, because they need name clashes, module
 * dependencies and late registration. Order matters there: classes go into a module before the
 * module goes into the model, since the model indexes a module's classes when it is added.
 */
#include "olvest/core/definitions/ClassDefinition.h"

#include "olvest/core/definitions/UnknownClassException.h"
#include "olvest/core/operations/OperationDefinition.h"
#include "olvest/core/schema/CoreModuleDefinition.h"
#include "olvest/core/testing/TestModule.h"
#include "olvest/core/types/ClassType.h"
#include "olvest/io/SerializationException.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

namespace olvest::core {
namespace {

using base::core::SmartPtr;
using base::core::String;

using test::text;

// Turns the names into standard strings, so one assertion can compare a whole member order and
// print both lists when they differ.
std::vector<std::string> memberNames(const ClassDefinition* classDefinition)
{
    std::vector<std::string> names;
    for (const auto& member : classDefinition->getMembers())
        names.push_back(text(member->getName()));
    return names;
}

class ClassDefinitionTest : public ::testing::Test
{
protected:
    // Must stay the first member: the two references below are bound from it, and members are
    // initialised in declaration order.
    test::TestModel test;
    Model& model = *test.model;
    test::TestModule& module = *test.module;
};

TEST_F(ClassDefinitionTest, ClassesAreFoundByIdAndByQualifiedNameOnly)
{
    struct Case
    {
        std::int32_t id;
        const char* qualifiedName;
        const char* moduleName;
        const char* name;
    };
    const Case cases[] = {
        {10, "core.object", "core", "object"},
        {11, "core.unique_object", "core", "unique_object"},
        {100, "test_module.node", "test_module", "node"},
        {101, "test_module.special_node", "test_module", "special_node"},
        {102, "test_module.item", "test_module", "item"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.qualifiedName);
        ClassDefinition* byId = model.findClassById(c.id);
        // Stops the test here on a miss, because byId is dereferenced further down.
        ASSERT_NE(byId, nullptr);
        EXPECT_EQ(model.findClassByQualifiedName(c.qualifiedName), byId);
        EXPECT_EQ(text(byId->getQualifiedName()), c.qualifiedName);
        // A non-zero id decides alone, so the wrong name beside it does no harm; with id 0 the
        // next line has to succeed by name.
        EXPECT_EQ(model.findClass(ClassReference{c.id, "wrong.name"}), byId);
        EXPECT_EQ(model.findClass(ClassReference{0, c.qualifiedName}), byId);
        // The model's name lookup needs the module prefix: "core.object" is found, "object" is
        // not. The bare name works on the owning module below.
        EXPECT_EQ(model.findClassByQualifiedName(c.name), nullptr);
        ModuleDefinition* owner = model.findModuleByName(c.moduleName);
        ASSERT_NE(owner, nullptr);
        EXPECT_EQ(owner->findClassByName(c.name), byId);
        EXPECT_EQ(owner->findClassById(c.id), byId);
        EXPECT_EQ(byId->getModule(), owner);
        EXPECT_EQ(byId->getModel(), &model);
    }
    // The core module is one of the two. Its object and unique_object plus the test module's five
    // classes make seven.
    EXPECT_EQ(model.moduleCount(), 2);
    EXPECT_EQ(model.classCount(), 7);
    EXPECT_EQ(module.classCount(), 5);
}

TEST_F(ClassDefinitionTest, ClassWithIdZeroIsFoundByNameOnly)
{
    ClassDefinition* anonymous = model.findClassByQualifiedName("test_module.anonymous");
    ASSERT_NE(anonymous, nullptr);
    EXPECT_EQ(anonymous->getId(), 0);
    // Id 0 stands for "no id", so looking it up gives null although a registered class answers 0
    // from getId.
    EXPECT_EQ(model.findClassById(0), nullptr);
    EXPECT_EQ(module.findClassById(0), nullptr);
    EXPECT_EQ(model.findClass(ClassReference{0, "test_module.anonymous"}), anonymous);
}

TEST_F(ClassDefinitionTest, UnknownClassesRaiseTheirExceptions)
{
    try {
        // The name is valid on purpose: an unknown non-zero id must fail and not fall back to the
        // name.
        model.findClass(ClassReference{999, "test_module.node"});
        FAIL() << "no exception";
    } catch (const io::SerializationException& e) { // the object streams' name for the family
        // The handler catches by the base type, so the cast is what proves which concrete
        // exception was thrown.
        auto* unknown = dynamic_cast<const UnknownClassIDException*>(&e);
        ASSERT_NE(unknown, nullptr);
        EXPECT_EQ(text(e.getMessage()), "Unknown class id: 999");
        EXPECT_EQ(unknown->getClassId(), 999);
    }
    // The name error is a semantic error and passes a handler for UnknownClassException.
    static_assert(!std::is_base_of_v<UnknownClassException, UnknownClassNameException>);
    // Two nested handlers show the order of matching: the inner one would take the exception first
    // if it were an UnknownClassException, so reaching the outer one proves that it passed
    // through.
    try {
        try {
            model.findClass(ClassReference{0, "node"});
            FAIL() << "no exception";
        } catch (const UnknownClassException&) {
            FAIL() << "caught as UnknownClassException";
        }
    } catch (const ExpressionSemanticException& e) {
        EXPECT_EQ(text(e.getMessage()), "Unknown class name: node");
    }
}

TEST_F(ClassDefinitionTest, MemberOrderStartsWithTheImplicitMembersThenTheSuperclassMembers)
{
    // The implicit id member comes first, then the class's own members, with the operation "ping"
    // in the same list as the properties.
    const std::vector<std::string> node = {"managed_object_ID",
                                           "count",
                                           "big",
                                           "gain",
                                           "level",
                                           "enabled",
                                           "label",
                                           "child",
                                           "items",
                                           "link",
                                           "ping"};
    EXPECT_EQ(memberNames(module.nodeClass.get()), node);

    std::vector<std::string> special = node;
    // A subclass appends its own members after the inherited ones, so positions 0 to 10 match
    // node's and "extra" lands at position 11.
    special.insert(special.end(), {"extra", "locked", "trigger"});
    EXPECT_EQ(memberNames(module.specialNodeClass.get()), special);

    EXPECT_EQ(memberNames(module.itemClass.get()),
              (std::vector<std::string>{"managed_object_ID", "UUID", "name"}));
    // A class that adds no members of its own still has the implicit id.
    EXPECT_EQ(memberNames(module.anonymousClass.get()), std::vector<std::string>{"managed_object_ID"});

    // Runs over the core classes as well, so the abstract object class is held to the same rule:
    // its first member has id 14, is owned by the class being visited and is declared by object.
    for (ClassDefinition* classDefinition : model.getClasses()) {
        SCOPED_TRACE(text(classDefinition->getQualifiedName()));
        MemberDefinition* id = classDefinition->getMembers().at(0).get();
        EXPECT_EQ(id->getMemberId(), 14);
        EXPECT_EQ(classDefinition->findMemberById(14), id);
        EXPECT_EQ(id->getOwnerClass(), classDefinition);
        EXPECT_EQ(id->getDeclaringClass(), model.getCoreModule()->getObjectClass());
        // The cast relies on the implicit id being a property, not an operation. Its non-zero
        // flags mean that cloning resets it instead of copying it.
        EXPECT_EQ(static_cast<PropertyDefinition*>(id)->getFlags(), 1);
    }
    MemberDefinition* uuid = module.itemClass->getMembers().at(1).get();
    EXPECT_EQ(uuid->getMemberId(), 15);
    EXPECT_EQ(uuid->getDeclaringClass(), model.getCoreModule()->getUniqueObjectClass());
}

TEST_F(ClassDefinitionTest, EveryClassHoldsItsOwnCopiesOfInheritedMembers)
{
    MemberDefinition* nodeCount = module.nodeClass->findMemberByName("count");
    MemberDefinition* specialCount = module.specialNodeClass->findMemberByName("count");
    ASSERT_NE(nodeCount, nullptr);
    ASSERT_NE(specialCount, nullptr);
    // Two distinct instances: the copy in special_node is owned by special_node but still names
    // node as its declaring class.
    EXPECT_NE(nodeCount, specialCount);
    EXPECT_EQ(specialCount->getOwnerClass(), module.specialNodeClass.get());
    EXPECT_EQ(specialCount->getDeclaringClass(), module.nodeClass.get());
    // Asked from both sides, since the owner classes may be related in either direction; equal ids
    // then make the two copies one member.
    EXPECT_TRUE(nodeCount->isSameMember(specialCount));
    EXPECT_TRUE(specialCount->isSameMember(nodeCount));
    // Sharing an owner class is not enough, as the ids differ.
    EXPECT_FALSE(nodeCount->isSameMember(module.nodeClass->findMemberByName("big")));
    // Unrelated classes: the same member id means nothing.
    EXPECT_FALSE(module.itemClass->findMemberById(14)->isSameMember(module.nodeClass->findMemberById(14)));
}

TEST_F(ClassDefinitionTest, MembersAreSortedIntoTheirKindLists)
{
    ClassDefinition& node = *module.nodeClass;
    // The eleven members split into seven attributes, three relationships and one operation;
    // properties are the first two groups together, 7 + 3 = 10.
    EXPECT_EQ(node.getProperties().size(), 10u);
    EXPECT_EQ(node.getAttributes().size(), 7u);
    EXPECT_EQ(node.getRelationships().size(), 3u);
    // The size is asserted before indexing, so a short list ends the test instead of being read
    // out of bounds. The third relationship, "link", is not strong.
    ASSERT_EQ(node.getStrongRelationships().size(), 2u);
    EXPECT_EQ(text(node.getStrongRelationships()[0]->getName()), "child");
    EXPECT_EQ(text(node.getStrongRelationships()[1]->getName()), "items");
    ASSERT_EQ(node.getOperations().size(), 1u);
    EXPECT_EQ(text(node.getOperations()[0]->getName()), "ping");

    EXPECT_NE(node.findMemberById(29), nullptr);
    // Id 29 belongs to the operation "ping", so the member lookup finds it while the property
    // lookup gives null.
    EXPECT_EQ(node.findPropertyById(29), nullptr);
    EXPECT_NE(node.findPropertyById(26), nullptr);
    // Each kind has its own name lookup: "child" is a relationship and stays hidden from the
    // attribute lookup, as "count" does from the relationship lookup.
    EXPECT_EQ(node.findAttributeByName("child"), nullptr);
    EXPECT_NE(node.findRelationshipByName("child"), nullptr);
    EXPECT_EQ(node.findRelationshipByName("count"), nullptr);
    EXPECT_EQ(node.findMemberByName("nothing"), nullptr);
    EXPECT_EQ(node.findMemberById(12345), nullptr);
}

TEST_F(ClassDefinitionTest, SubclassTestWalksTheSuperclassChain)
{
    CoreModuleDefinition& core = *model.getCoreModule();
    struct Case
    {
        const ClassDefinition* subclass;
        const ClassDefinition* superclass;
        bool expected;
    };
    // Covers a class against itself, one step up, two steps up (special_node to node to object),
    // the reverse direction and unrelated classes.
    const Case cases[] = {
        {module.nodeClass.get(), module.nodeClass.get(), true},
        {core.getUniqueObjectClass(), core.getObjectClass(), true},
        {core.getObjectClass(), core.getUniqueObjectClass(), false},
        {module.specialNodeClass.get(), core.getObjectClass(), true},
        {module.nodeClass.get(), module.specialNodeClass.get(), false},
        {module.itemClass.get(), core.getUniqueObjectClass(), true},
        {module.itemClass.get(), module.nodeClass.get(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(text(c.subclass->getName()) + " / " + text(c.superclass->getName()));
        EXPECT_EQ(c.subclass->isSubclassOf(c.superclass), c.expected);
        // Type assignability must agree with the subclass test. The pointer from get() stays valid
        // because the temporary smart pointer lives until the end of the full expression.
        EXPECT_EQ(c.subclass->getType()->isAssignableTo(c.superclass->getType().get()), c.expected);
    }
    // unique_object, node, every_kind, anonymous; item derives from unique_object.
    EXPECT_EQ(core.getObjectClass()->getSubclasses().size(), 4u);
}

TEST_F(ClassDefinitionTest, ClassTypeNamesTheClassAndFollowsAbstractness)
{
    SmartPtr<Type> type = module.nodeClass->getType();
    EXPECT_EQ(text(type->toString()), "test_module.node");
    EXPECT_TRUE(type->isInstantiable());
    EXPECT_FALSE(model.getCoreModule()->getObjectClass()->getType()->isInstantiable());
    EXPECT_FALSE(type->hasStringConversion());
    // Compared with equals and not by pointer, so the test holds whether or not getType hands out
    // the same object twice.
    EXPECT_TRUE(type->equals(module.nodeClass->getType().get()));
    EXPECT_TRUE(type->isAssignableFrom(module.specialNodeClass->getType().get()));
    EXPECT_EQ(static_cast<ClassType*>(type.get())->getClassDefinition(), module.nodeClass.get());
}

TEST_F(ClassDefinitionTest, AbstractAndDefaultInstancesReportIllegalStates)
{
    ObjectClassDefinition* object = model.getCoreModule()->getObjectClass();
    EXPECT_TRUE(object->isAbstract());
    EXPECT_FALSE(object->hasDefaultInstance());
    try {
        // With assertions on, the report arrives as an exception, so the FAIL after it is reached
        // only if the call returns.
        object->createInstance();
        FAIL() << "no report";
    } catch (const base::core::AssertionFailedException& failure) {
        EXPECT_EQ(test::reportedMessage(failure),
                  "Illegal state: Cannot allocate an instance of a class that is abstract");
        EXPECT_EQ(test::reportedFile(failure), "ClassDefinition");
    }
    // node is not abstract, so this report has a different cause from the one above: a missing
    // default constructor.
    EXPECT_EQ(test::illegalState([&] { module.nodeClass->createDefaultInstance(); }),
              "Illegal state: test_module.node does not have a default constructor");
    EXPECT_EQ(test::illegalState([&] { module.nodeClass->notImplemented("anything"); }), "Not implemented");

    // With the assertion switch off the reports are silent and the operations answer null.
    test::AssertionsOff off;
    EXPECT_FALSE(object->createInstance());
    EXPECT_FALSE(module.nodeClass->createDefaultInstance());
    // There is no result to check; the call passes by returning without an exception.
    module.nodeClass->notImplemented("anything");
}

// Modules for the name-resolution cases: a and b both define "shared"; c requires both; d requires
// a twice over (directly and through e).
struct ResolveFixture
{
    ResolveFixture()
    {
        // The accessors below pick modules by position, so this order must stay a, b, c, d, e.
        for (const char* name : {"a", "b", "c", "d", "e"}) {
            SmartPtr<ModuleDefinition> module(new ModuleDefinition(name));
            modules.push_back(module);
        }
        a().addClassDefinition(new ObjectClassDefinition("shared", 500));
        a().addClassDefinition(new ObjectClassDefinition("only_a", 501));
        b().addClassDefinition(new ObjectClassDefinition("shared", 502));
        c().addRequiredModule(&a());
        c().addRequiredModule(&b());
        e().addRequiredModule(&a());
        d().addRequiredModule(&a());
        d().addRequiredModule(&e());
        // Modules join the model last, once their classes and requirements are set, so that the
        // model can index the classes.
        for (const auto& module : modules)
            model->addModule(module.get());
    }
    ModuleDefinition& a() { return *modules[0]; }
    ModuleDefinition& b() { return *modules[1]; }
    ModuleDefinition& c() { return *modules[2]; }
    ModuleDefinition& d() { return *modules[3]; }
    ModuleDefinition& e() { return *modules[4]; }

    SmartPtr<Model> model = base::core::makeCounted<Model>();
    std::vector<SmartPtr<ModuleDefinition>> modules;
};

TEST(ModuleDefinitionTest, ResolveTypeLooksInRequiredModulesAndRefusesAmbiguity)
{
    ResolveFixture f;
    EXPECT_EQ(f.a().resolveType("shared"), f.a().findClassByName("shared"));
    EXPECT_EQ(f.c().resolveType("only_a"), f.a().findClassByName("only_a"));
    // Both a and b offer "shared" (ids 500 and 502), so the bare name gives null instead of the
    // first match. The qualified "b.shared" below settles the choice.
    EXPECT_EQ(f.c().resolveType("shared"), nullptr);
    EXPECT_EQ(f.c().resolveType("b.shared"), f.b().findClassByName("shared"));
    EXPECT_EQ(f.c().resolveType("x.shared"), nullptr);
    EXPECT_EQ(f.c().resolveType("nothing"), nullptr);
    // Reached along two paths, one module is still one answer.
    EXPECT_EQ(f.d().resolveType("only_a"), f.a().findClassByName("only_a"));
}

TEST(ModuleDefinitionTest, DuplicateNamesKeepTheLastInTheMapsAndAllInTheLists)
{
    SmartPtr<Model> model(new Model());
    SmartPtr<ModuleDefinition> module(new ModuleDefinition("dup"));
    SmartPtr<ClassDefinition> first(new ObjectClassDefinition("same", 700));
    SmartPtr<ClassDefinition> second(new ObjectClassDefinition("same", 701));
    module->addClassDefinition(first.get());
    module->addClassDefinition(second.get());
    model->addModule(module.get());
    // The list keeps both classes, while classCount is 1 because it counts distinct names.
    EXPECT_EQ(module->getClasses().size(), 2u);
    EXPECT_EQ(module->classCount(), 1);
    EXPECT_EQ(module->findClassByName("same"), second.get());
    EXPECT_EQ(model->findClassByQualifiedName("dup.same"), second.get());
    // The ids differ, so the first class stays reachable by id after its name has gone to the
    // second.
    EXPECT_EQ(model->findClassById(700), first.get());
    // Two core classes plus both duplicates make four in the list; counted by name the duplicates
    // are one, giving three.
    EXPECT_EQ(model->getClasses().size(), 4u);
    EXPECT_EQ(model->classCount(), 3);
}

TEST(ModuleDefinitionTest, ClassesRegisteredAfterAddModuleAreNotIndexedByTheModel)
{
    SmartPtr<Model> model(new Model());
    SmartPtr<ModuleDefinition> module(new ModuleDefinition("late"));
    // Added while still empty, the reverse of the usual order, so the class registered next is
    // known to the module only.
    model->addModule(module.get());
    module->addClassDefinition(new ObjectClassDefinition("later", 800));
    EXPECT_NE(module->findClassById(800), nullptr);
    EXPECT_EQ(model->findClassById(800), nullptr);
    // The qualified name does not depend on the model's index, so it is complete even for a class
    // that the model cannot find.
    EXPECT_EQ(text(module->findClassById(800)->getQualifiedName()), "late.later");
}

} // namespace
} // namespace olvest::core

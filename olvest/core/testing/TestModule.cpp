/*
 * Builds the "test_module" model for tests and provides helpers that make its behaviour visible as
 * text. TestModule's constructor registers the classes and the enumeration, TestModel adds the
 * module to a model, and initializeDefinitions then fills in superclasses and members. TestModel's
 * factories create objects and bind the handles of those that have relationships. Nodes write
 * observer events to a log, while RecordingChangeRecorder, once installed as the recorder for all
 * objects, notes requested changes and calls instead of carrying them out. Further helpers pick
 * parts out of assertion reports and switch assertions off for a scope.
 */
#include "olvest/core/testing/TestModule.h"

#include "olvest/core/attributes/AttributeField.h"
#include "olvest/core/attributes/AttributeKinds.h"
#include "olvest/core/operations/OperationDefinition.h"
#include "olvest/core/relationships/RelationshipField.h"
#include "olvest/core/schema/CoreModuleDefinition.h"

#include "base/core/Assertion.h"
#include "base/core/Double.h"
#include "base/core/Float.h"
#include "base/core/Int32.h"
#include "base/core/Int64.h"
#include "base/core/StringBuilder.h"

#include <utility>

namespace olvest::core::test {

// One set of values serves every Colour in the process, so tests can compare them by address.
ColourValue red("red", 1);
ColourValue green("green", 2);
ColourValue blue("blue", 3);

Colour::Colour() : EnumDefinition("colour", 110)
{
    for (EnumValue* value : {&red, &green, &blue})
        addValue(value);
}

namespace {

using CountAttribute = AttributeField<Int32AttributeDefinition, Node, &Node::count, &Node::applyCount>;
using BigAttribute = AttributeField<Int64AttributeDefinition, Node, &Node::big, &Node::applyBig>;
using GainAttribute = AttributeField<FloatAttributeDefinition, Node, &Node::gain, &Node::applyGain>;
using LevelAttribute = AttributeField<DoubleAttributeDefinition, Node, &Node::level, &Node::applyLevel>;
using EnabledAttribute = AttributeField<BoolAttributeDefinition, Node, &Node::enabled, &Node::applyEnabled>;
using LabelAttribute = AttributeField<StringAttributeDefinition, Node, &Node::label, &Node::applyLabel>;
using ChildRelationship = OneToOneRelationshipField<OneToOneRelationshipDefinition, Node, &Node::child,
                                                    &Node::childHandle, &Node::setChild>;
using ItemsRelationship = OneToManyRelationshipField<Node, &Node::items, &Node::itemsHandle,
                                                     &Node::insertItem, &Node::removeItem, &Node::clearItems>;
using LinkRelationship =
    OneToOneRelationshipField<OneToOneRelationshipDefinition, Node, &Node::link, &Node::linkHandle>;
using ExtraAttribute = AttributeField<Int32AttributeDefinition, SpecialNode, &SpecialNode::extra>;
using LockedAttribute = AttributeField<Int32AttributeDefinition, SpecialNode, &SpecialNode::locked>;
using TriggerAttribute =
    AttributeField<BoolAttributeDefinition, SpecialNode, &SpecialNode::trigger, &SpecialNode::applyTrigger>;
using NameAttribute = AttributeField<StringAttributeDefinition, Item, &Item::name, &Item::applyName>;

// every_kind's attributes: each changeable through EveryKind::apply.
template <class Definition, auto field>
using EveryKindAttribute = AttributeField<Definition, EveryKind, field,
                                          &EveryKind::apply<field, typename Definition::ParameterType>>;

// Unchecked cast and dereference: the class definition must already have been added to a
// TestModule.
TestModule& moduleOf(const ClassDefinition* classDefinition)
{
    return *static_cast<TestModule*>(classDefinition->getModule());
}

// The finder installed by RecordingChangeRecorder captures nothing and reaches the recorder
// through this pointer. Only one recorder should exist at a time, since the constructor overwrites
// the pointer and the destructor clears it.
RecordingChangeRecorder* currentRecorder = nullptr;

// The text between two markers of a report, "" when a marker is missing.
std::string between(const std::string& report, const std::string& begin, const std::string& end)
{
    // For the report "A: x\nB" with the markers "A: " and "\n", from moves from 0 to 3, to is 4,
    // and the result is "x".
    auto from = report.find(begin);
    if (from == std::string::npos)
        return "";
    // Skips the begin marker itself, so that it is not part of the result and the end marker is
    // searched for only behind it.
    from += begin.size();
    auto to = report.find(end, from);
    // Without an end marker the rest of the report is returned; only a missing begin marker gives
    // "".
    return report.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

} // namespace

// Finds the message only in reports whose condition is printed as "false"; for any other condition
// the result is "". The message may span several lines, because it ends at the blank line before
// "File: ".
std::string reportedMessage(const base::core::AssertionFailedException& failure)
{
    return between(failure.getReport().toUtf8(), "Condition: false\n", "\n\nFile: ");
}

// Takes the rest of the "File: " line that follows the message, up to its line end.
std::string reportedFile(const base::core::AssertionFailedException& failure)
{
    return between(failure.getReport().toUtf8(), "\n\nFile: ", "\n");
}

// exchange reads the old setting and switches assertions off in one step, so that the destructor
// can put the old setting back.
AssertionsOff::AssertionsOff() : previous_(base::core::assertionsEnabled.exchange(false)) {}

AssertionsOff::~AssertionsOff()
{
    // Restores the saved setting rather than true, so scopes can be nested: an inner one saves
    // false and restores false, and the outer one then brings back the original. They must end in
    // reverse order of creation.
    base::core::assertionsEnabled.store(previous_);
}

Node::Node(ClassDefinition* definition) : definition_(definition) {}

// Requires that the class's initializeMembers has run, since the three definitions are assigned
// there. It works for special nodes too: SpecialNodeClass runs NodeClass::initializeMembers on
// itself and so has its own three definitions.
void Node::bindRelationships()
{
    auto* nodeClass = static_cast<NodeClass*>(definition_);
    childHandle.bind(this, nodeClass->childRelationship.get());
    itemsHandle.bind(this, nodeClass->itemsRelationship.get());
    linkHandle.bind(this, nodeClass->linkRelationship.get());
}

// Shared by all nodes and null by default. The vector is not owned, so it must outlive the nodes
// that were given it as their log.
std::vector<std::string>* Node::readLog = nullptr;

// Turns on observing and logging for this node if readLog is set, as a test cannot reach the node
// to do so earlier. With readLog null, the node's own settings are left alone.
void Node::afterRead(const ReadOptions& /*options*/)
{
    if (readLog) {
        observing = true;
        log = readLog;
    }
}

// Builds lines such as "attach kid to root", with this node's label first and the other's last.
// Without a log it returns before touching the other object, which must otherwise be a Node.
void Node::note(const char* what, ModelObject* other, const char* preposition)
{
    if (!log)
        return;
    log->push_back(std::string(what) + " " + text(label) + " " + preposition + " " +
                   text(static_cast<Node*>(other)->label));
}

void Node::attachedToObserver(ModelObject* observer)
{
    note("attach", observer, "to");
}

// The flag changes only the verb: "delete kid from root" or "detach kid from root".
void Node::detachedFromObserver(ModelObject* observer, bool deleted)
{
    note(deleted ? "delete" : "detach", observer, "from");
}

// Logged by the parent, so its own label comes last: "child removed kid of root". The removed
// node's label is read here, so the node must still exist even when deleted is true.
void Node::childRemoved(ModelObject* removed, bool deleted)
{
    if (log)
        log->push_back(std::string(deleted ? "child deleted " : "child removed ") +
                       text(static_cast<Node*>(removed)->label) + " of " + text(label));
}

// Sets the value through the attribute definition instead of writing the field. The lookup goes by
// name and the cast is unchecked, so the class must keep an int32 attribute called "count".
void Node::setCount(std::int32_t value)
{
    static_cast<Int32AttributeDefinition*>(definition_->findAttributeByName("count"))->setValue(this, value);
}

// Needs a bound childHandle. Node's link relationship has no counterpart to this setter among the
// arguments of LinkRelationship.
void Node::setChild(Node* target)
{
    setOneToOneTarget(this, &childHandle, child, target);
}

// insertItem, removeItem and clearItems all pass the same handle and vector; ItemsRelationship
// names the three as its inserter, remover and clearer.
void Node::insertItem(Node* item, std::int32_t index)
{
    insertOneToManyItem(this, &itemsHandle, items, item, index);
}

void Node::removeItem(std::int32_t index, bool deleted)
{
    removeOneToManyItem(this, &itemsHandle, items, index, deleted);
}

void Node::clearItems()
{
    clearOneToManyItems(this, &itemsHandle, items);
}

// The const_cast is needed because a node takes a non-const pointer to its class. The handles are
// still unbound in the returned object; TestModel::newNode binds them.
base::core::SmartPtr<ModelObject> NodeClass::createInstance() const
{
    return base::core::SmartPtr<Node>::fromNew(new Node(const_cast<NodeClass*>(this)));
}

void NodeClass::initializeSupertypes()
{
    setSuperclass(coreModuleOf(this)->getObjectClass());
}

void NodeClass::initializeMembers()
{
    ObjectClassDefinition::initializeMembers();
    // Uses the module's node class rather than this, because SpecialNodeClass runs this method as
    // well. The members then still name node as their declaring class.
    ClassDefinition* node = moduleOf(this).nodeClass.get();
    // The default 5 lies inside the range 2 to 99; keep it there when changing either.
    addMemberDefinition(new CountAttribute(
        {.name = "count", .id = 20, .declaringClass = node, .defaultValue = 5, .minimum = 2, .maximum = 99}));
    addMemberDefinition(new BigAttribute({.name = "big", .id = 21, .declaringClass = node}));
    addMemberDefinition(
        new GainAttribute({.name = "gain", .id = 22, .declaringClass = node, .defaultValue = 1.5f}));
    // Has both bounds, 0.0 and 1.0, but names no default.
    addMemberDefinition(new LevelAttribute(
        {.name = "level", .id = 23, .declaringClass = node, .minimum = 0.0, .maximum = 1.0}));
    addMemberDefinition(
        new EnabledAttribute({.name = "enabled", .id = 24, .declaringClass = node, .defaultValue = true}));
    addMemberDefinition(
        new LabelAttribute({.name = "label", .id = 25, .declaringClass = node, .defaultValue = "none"}));
    const base::core::String* strong = RelationshipDefinition::strongKind();
    // Kept in a field as well as registered, because Node::bindRelationships fetches it from
    // there; the same goes for items and link.
    childRelationship.assign(new ChildRelationship({.name = "child",
                                                    .id = 26,
                                                    .kind = strong,
                                                    .elementName = "child",
                                                    .declaringClass = node,
                                                    .targetClass = node}));
    addMemberDefinition(childRelationship.get());
    itemsRelationship.assign(new ItemsRelationship({.name = "items",
                                                    .id = 27,
                                                    .kind = strong,
                                                    .elementName = "item",
                                                    .declaringClass = node,
                                                    .targetClass = node}));
    addMemberDefinition(itemsRelationship.get());
    // The only weak relationship of this class, and the only one without a setter bound to it.
    linkRelationship.assign(new LinkRelationship({.name = "link",
                                                  .id = 28,
                                                  .kind = RelationshipDefinition::weakKind(),
                                                  .elementName = "link",
                                                  .declaringClass = node,
                                                  .targetClass = node}));
    addMemberDefinition(linkRelationship.get());
    // A plain OperationDefinition with no parameters and no Node method behind it, so it serves
    // for tests that look at the call rather than its effect.
    addMemberDefinition(new OperationDefinition({.name = "ping", .id = 29, .declaringClass = node}));
}

base::core::SmartPtr<ModelObject> SpecialNodeClass::createInstance() const
{
    return base::core::SmartPtr<SpecialNode>::fromNew(new SpecialNode(const_cast<SpecialNodeClass*>(this)));
}

void SpecialNodeClass::initializeSupertypes()
{
    // Finds the superclass by name in its own module, so "node" must be registered there;
    // TestModule's constructor sees to that before any class is initialised.
    setSuperclass(getModule()->findClassByName("node"));
}

void SpecialNodeClass::initializeMembers()
{
    // Adds node's members to this class first, with definition objects of its own, before the
    // three special ones follow.
    NodeClass::initializeMembers();
    ClassDefinition* special = moduleOf(this).specialNodeClass.get();
    // extra is the only attribute of this class that sets flags.
    addMemberDefinition(
        new ExtraAttribute({.name = "extra", .id = 30, .flags = 1, .declaringClass = special}));
    addMemberDefinition(
        new LockedAttribute({.name = "locked", .id = 31, .declaringClass = special, .defaultValue = 7}));
    // Marked as not reducible, and the only one of the three that has an apply method.
    addMemberDefinition(new TriggerAttribute(
        {.name = "trigger", .id = 32, .declaringClass = special, .reducible = false, .defaultValue = false}));
}

base::core::SmartPtr<ModelObject> ItemClass::createInstance() const
{
    return base::core::SmartPtr<Item>::fromNew(new Item(const_cast<ItemClass*>(this)));
}

void ItemClass::initializeSupertypes()
{
    // Must match the base whose initializeMembers is called below: both are the unique object
    // class, so an item has a UUID.
    setSuperclass(coreModuleOf(this)->getUniqueObjectClass());
}

void ItemClass::initializeMembers()
{
    // Adds the id and UUID attributes, so name comes after them.
    UniqueObjectClassDefinition::initializeMembers();
    addMemberDefinition(
        new NameAttribute({.name = "name", .id = 40, .declaringClass = moduleOf(this).itemClass.get()}));
}

base::core::SmartPtr<ModelObject> EveryKindClass::createInstance() const
{
    return base::core::SmartPtr<ModelObject>(new EveryKind(const_cast<EveryKindClass*>(this)));
}

void EveryKindClass::initializeSupertypes()
{
    setSuperclass(coreModuleOf(this)->getObjectClass());
}

// Covers the attribute kinds one by one, from single values to arrays. EveryKindAttribute derives
// the apply method from the field and the kind's parameter type, so a new attribute needs only its
// field and its kind. Names such as "count" and "level" also occur in node, but with other ids: 20
// and 61 for count.
void EveryKindClass::initializeMembers()
{
    ObjectClassDefinition::initializeMembers();
    ClassDefinition* self = moduleOf(this).everyKindClass.get();
    addMemberDefinition(new EveryKindAttribute<BoolAttributeDefinition, &EveryKind::flag>(
        {.name = "flag", .id = 60, .declaringClass = self}));
    addMemberDefinition(new EveryKindAttribute<Int32AttributeDefinition, &EveryKind::count>(
        {.name = "count", .id = 61, .declaringClass = self}));
    addMemberDefinition(new EveryKindAttribute<Int64AttributeDefinition, &EveryKind::total>(
        {.name = "total", .id = 62, .declaringClass = self}));
    addMemberDefinition(new EveryKindAttribute<FloatAttributeDefinition, &EveryKind::gain>(
        {.name = "gain", .id = 63, .declaringClass = self}));
    addMemberDefinition(new EveryKindAttribute<DoubleAttributeDefinition, &EveryKind::level>(
        {.name = "level", .id = 64, .declaringClass = self}));
    addMemberDefinition(new EveryKindAttribute<StringAttributeDefinition, &EveryKind::text>(
        {.name = "text", .id = 65, .declaringClass = self}));
    addMemberDefinition(new EveryKindAttribute<UUIDAttributeDefinition, &EveryKind::id>(
        {.name = "id", .id = 66, .declaringClass = self}));
    // An enum attribute also needs its enumeration; this is the module's own Colour, created in
    // the constructor.
    addMemberDefinition(new EveryKindAttribute<EnumAttributeDefinition, &EveryKind::colour>(
        {.name = "colour", .id = 67, .declaringClass = self, .enumeration = moduleOf(this).colour.get()}));
    addMemberDefinition(new EveryKindAttribute<ByteArrayAttributeDefinition, &EveryKind::bytes>(
        {.name = "bytes", .id = 68, .declaringClass = self}));
    addMemberDefinition(new EveryKindAttribute<Int16ArrayAttributeDefinition, &EveryKind::shorts>(
        {.name = "shorts", .id = 69, .declaringClass = self}));
    addMemberDefinition(new EveryKindAttribute<Int32ArrayAttributeDefinition, &EveryKind::ints>(
        {.name = "ints", .id = 70, .declaringClass = self}));
    addMemberDefinition(new EveryKindAttribute<Int64ArrayAttributeDefinition, &EveryKind::longs>(
        {.name = "longs", .id = 71, .declaringClass = self}));
    addMemberDefinition(new EveryKindAttribute<FloatArrayAttributeDefinition, &EveryKind::floats>(
        {.name = "floats", .id = 72, .declaringClass = self}));
    addMemberDefinition(new EveryKindAttribute<DoubleArrayAttributeDefinition, &EveryKind::doubles>(
        {.name = "doubles", .id = 73, .declaringClass = self}));
    addMemberDefinition(new EveryKindAttribute<StringArrayAttributeDefinition, &EveryKind::texts>(
        {.name = "texts", .id = 74, .declaringClass = self}));
    addMemberDefinition(new EveryKindAttribute<BoolArrayAttributeDefinition, &EveryKind::flags>(
        {.name = "flags", .id = 75, .declaringClass = self}));
}

void AnonymousClass::initializeSupertypes()
{
    setSuperclass(coreModuleOf(this)->getObjectClass());
}

// Creates all classes before registering them, so that members can later refer to any class of the
// module, whatever the order of registration.
TestModule::TestModule()
    : ModuleDefinition("test_module"), nodeClass(new NodeClass()), specialNodeClass(new SpecialNodeClass()),
      itemClass(new ItemClass()), everyKindClass(new EveryKindClass()), anonymousClass(new AnonymousClass()),
      colour(new Colour())
{
    addClassDefinition(nodeClass.get());
    addClassDefinition(specialNodeClass.get());
    addClassDefinition(itemClass.get());
    addClassDefinition(everyKindClass.get());
    addClassDefinition(anonymousClass.get());
    addEnumDefinition(colour.get());
}

// Call only after the module has been added to a model, as getModel is dereferenced. The core
// module is required first because initializeClasses takes superclasses from it.
void TestModule::initializeDefinitions()
{
    addRequiredModule(getModel()->getCoreModule());
    initializeClasses();
}

TestModel::TestModel() : model(new Model()), module(new TestModule())
{
    // Must come before initializeDefinitions, which asks the module for its model.
    model->addModule(module.get());
    module->initializeDefinitions();
}

// Binds the handles before handing the node out, since setChild and the item methods depend on
// them.
base::core::SmartPtr<Node> TestModel::newNode() const
{
    base::core::SmartPtr<ModelObject> object = module->nodeClass->createInstance();
    object->bindRelationships();
    return base::core::staticPointerCast<Node>(std::move(object));
}

base::core::SmartPtr<SpecialNode> TestModel::newSpecialNode() const
{
    base::core::SmartPtr<ModelObject> object = module->specialNodeClass->createInstance();
    object->bindRelationships();
    return base::core::staticPointerCast<SpecialNode>(std::move(object));
}

// Skips bindRelationships, unlike the other factories: every_kind defines only attributes here.
base::core::SmartPtr<EveryKind> TestModel::newEveryKind() const
{
    base::core::SmartPtr<ModelObject> object = module->everyKindClass->createInstance();
    return base::core::staticPointerCast<EveryKind>(std::move(object));
}

base::core::SmartPtr<Item> TestModel::newItem() const
{
    base::core::SmartPtr<ModelObject> object = module->itemClass->createInstance();
    object->bindRelationships();
    return base::core::staticPointerCast<Item>(std::move(object));
}

// From here on the finder returns this recorder for whichever object it is asked about, until the
// recorder is destroyed.
RecordingChangeRecorder::RecordingChangeRecorder()
{
    currentRecorder = this;
    setFinder([](ModelObject*) -> ChangeRecorder* { return currentRecorder; });
}

RecordingChangeRecorder::~RecordingChangeRecorder()
{
    // Removes the finder before clearing the pointer it reads.
    setFinder(nullptr);
    currentRecorder = nullptr;
}

namespace {

// A value of Kind as text: numbers and bools as their boxes print, texts as they are, arrays as
// their length.
template <class Kind> std::string describe(const typename Kind::Value& value)
{
    // The branches are chosen at compile time by Kind. Text is tested before the size() check, so
    // a string prints its contents and not a length; three ints print as "3 items", and a null
    // enum value as "null".
    if constexpr (std::is_same_v<Kind, StringKind>)
        return value.toUtf8();
    else if constexpr (std::is_same_v<Kind, UUIDKind>)
        return value.toString().toUtf8();
    else if constexpr (std::is_same_v<Kind, EnumKind>)
        return value ? value->getName().toUtf8() : "null";
    else if constexpr (requires { value.size(); })
        return std::to_string(value.size()) + " items";
    else
        return Kind::box(value)->toString().toUtf8();
}

} // namespace

void RecordingChangeRecorder::recordAttributeChange(const AttributeChange& change)
{
    // visitAttribute passes the definition with its concrete type, from which Kind is taken; that
    // selects the right describe for both values.
    visitAttribute(change, [&](const auto& definition, const auto& value) {
        using Kind = typename std::remove_cvref_t<decltype(definition)>::Kind;
        // Reads the old value from the object, so the change must not have been applied yet.
        // Changing count from 5 to 9 gives "count 5 -> 9".
        records.push_back(text(definition.getName()) + " " +
                          describe<Kind>(definition.getValue(change.getObject())) + " -> " +
                          describe<Kind>(value));
    });
    // Each recording method adds one entry to both lists, so equal indexes belong together. Only
    // the address is stored, so the definitions must outlive its use.
    definitions.push_back(&change.getDefinition());
}

// Records whether there is a target but not which one: "child -> object" or "child -> null".
void RecordingChangeRecorder::recordPointerChange(ModelObject*,
                                                  const OneToOneRelationshipDefinition& definition,
                                                  ModelObject* target)
{
    records.push_back(text(definition.getName()) + " -> " + (target ? "object" : "null"));
    definitions.push_back(&definition);
}

// Notes the number of arguments, not their values: a call of ping without any gives "ping called
// with 0".
void RecordingChangeRecorder::recordInvocation(ModelObject*, const OperationDefinition& definition,
                                               const Arguments& arguments)
{
    records.push_back(text(definition.getName()) + " called with " + std::to_string(arguments.size()));
    definitions.push_back(&definition);
}

// Returns at once, without running the operation or waiting. The different wording, "ping waited
// for with 0", lets a test tell it from recordInvocation.
void RecordingChangeRecorder::invokeAndWait(ModelObject*, const OperationDefinition& definition,
                                            const Arguments& arguments)
{
    records.push_back(text(definition.getName()) + " waited for with " + std::to_string(arguments.size()));
    definitions.push_back(&definition);
}

} // namespace olvest::core::test

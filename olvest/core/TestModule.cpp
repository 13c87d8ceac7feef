/*
 * Implements a hand-written test module and the tools for watching it. TestModel adds a TestModule
 * to a new Model and initializes its classes, and its factories create objects with bound
 * relationships. The definitions refer to fields and methods of Node, SpecialNode and Item through
 * member pointers, and Node logs its callbacks as text when a log is set. RecordingChangeRecorder
 * installs itself as the recorder for all objects while it lives and keeps a line and a definition
 * for each change. Two helpers take the message and the file name out of an assertion report.
 */
#include "olvest/core/TestModule.h"

#include "olvest/core/ArrayAttributeDefinition.h"
#include "olvest/core/CoreModuleDefinition.h"
#include "olvest/core/EnumAttributeDefinition.h"
#include "olvest/core/ModelPath.h"
#include "olvest/core/Type.h"

#include "base/core/Assertion.h"
#include "base/core/Double.h"
#include "base/core/Float.h"
#include "base/core/Int32.h"
#include "base/core/Int64.h"
#include "base/core/StringBuilder.h"

#include <utility>

namespace olvest::core::test {

namespace {

// A generated member answers its declaring class from its module.
template <class Base> class Declared : public Base
{
public:
    // Removes the class name and forwards the remaining arguments to Base as they are.
    template <class... Arguments>
    explicit Declared(const char* declaringClass, Arguments&&... arguments)
        : Base(std::forward<Arguments>(arguments)...), declaringClass_(declaringClass)
    {
    }

    ClassDefinition* getDeclaringClass() const override
    {
        // Owner and declaring class can differ: SpecialNodeClass builds its own "count", yet the
        // name passed for it is still "node". The lookup needs an owner class with a module.
        return this->getOwnerClass()->getModule()->findClassByName(declaringClass_);
    }

private:
    // Not copied; the callers in this file pass string literals.
    const char* declaringClass_;
};

// Differs from the other attributes here in answering false to isReducible.
class TriggerDefinition : public Declared<AttributeField<BoolAttributeDefinition, SpecialNode,
                                                         &SpecialNode::trigger, &SpecialNode::applyTrigger>>
{
public:
    using Declared::Declared;
    bool isReducible() const override { return false; }
};

// The relationships of "node", as generated code declares them.
template <class Base> class NodeRelationship : public Base
{
public:
    using Base::Base;

    ClassDefinition* getDeclaringClass() const override
    {
        // The name is fixed, so the copies made for special_node also answer node.
        return this->getOwnerClass()->getModule()->findClassByName("node");
    }
    // Node relationships link nodes to nodes, so both ends have the same class.
    ClassDefinition* getTargetClass() const override { return getDeclaringClass(); }
};

// Strong, with Node::setChild as the method that changes the field.
class ChildRelationship
    : public NodeRelationship<OneToOneRelationshipField<OneToOneRelationshipDefinition, Node, &Node::child,
                                                        &Node::childHandle, &Node::setChild>>
{
public:
    ChildRelationship() : NodeRelationship("child", 26, strongKind(), "child", false, true) {}
};

// Strong as well, and given all three methods: insert, remove and clear.
class ItemsRelationship
    : public NodeRelationship<OneToManyRelationshipField<
          Node, &Node::items, &Node::itemsHandle, &Node::insertItem, &Node::removeItem, &Node::clearItems>>
{
public:
    ItemsRelationship() : NodeRelationship("items", 27, strongKind(), "item", false, 0, 0, false) {}
};

// Weak, and given no setter, unlike "child".
class LinkRelationship
    : public NodeRelationship<
          OneToOneRelationshipField<OneToOneRelationshipDefinition, Node, &Node::link, &Node::linkHandle>>
{
public:
    LinkRelationship() : NodeRelationship("link", 28, weakKind(), "link", false, true) {}
};

// Adds no parameters and leaves invoke to the base class.
class PingOperation : public OperationDefinition
{
public:
    PingOperation() : OperationDefinition("ping", 29) {}

    ClassDefinition* getDeclaringClass() const override
    {
        return getOwnerClass()->getModule()->findClassByName("node");
    }
};

std::string text(const base::core::String& value)
{
    return value.toUtf8();
}

// The finder that RecordingChangeRecorder installs captures nothing, so it reaches the recorder
// through this variable. There is room for one recorder at a time; do not let the lifetimes of two
// overlap.
RecordingChangeRecorder* currentRecorder = nullptr;

// The text between two markers of a report, "" when a marker is missing.
std::string between(const std::string& report, const std::string& begin, const std::string& end)
{
    auto from = report.find(begin);
    if (from == std::string::npos)
        return "";
    // Skips the marker itself, so the result starts right after it and the search for the end
    // cannot match inside it.
    from += begin.size();
    auto to = report.find(end, from);
    // With no end marker after that point, the result is the rest of the report.
    return report.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

} // namespace

std::string reportedMessage(const base::core::AssertionFailedException& failure)
{
    // For a report containing "Condition: false", a line "broken", an empty line and "File:
    // a.cpp", this gives "broken" and reportedFile gives "a.cpp".
    return between(failure.getReport().toUtf8(), "Condition: false\n", "\n\nFile: ");
}

std::string reportedFile(const base::core::AssertionFailedException& failure)
{
    return between(failure.getReport().toUtf8(), "\n\nFile: ", "\n");
}

// Switches the global flag off and remembers its former value in one step, so guards can be
// nested: an inner one saves false and restores false, and the outer one then restores the
// original setting.
AssertionsOff::AssertionsOff() : previous_(base::core::assertionsEnabled.exchange(false)) {}

AssertionsOff::~AssertionsOff()
{
    base::core::assertionsEnabled.store(previous_);
}

Node::Node(ClassDefinition* definition) : definition_(definition) {}

void Node::bindRelationships()
{
    // The cast also holds for a SpecialNode, whose class builds on NodeClass. The relationship
    // definitions must exist by now, so the members of the class have to be initialized before an
    // object is bound.
    auto* nodeClass = static_cast<NodeClass*>(definition_);
    childHandle = new OneToOneRelationship(this, nodeClass->childRelationship.get());
    itemsHandle = new OneToManyRelationship(this, nodeClass->itemsRelationship.get());
    linkHandle = new OneToOneRelationship(this, nodeClass->linkRelationship.get());
}

void Node::note(const char* what, ModelObject* other, const char* preposition)
{
    // Without a log the other object is not touched, so the cast below matters only to tests that
    // set one, and there it must be a Node.
    if (!log)
        return;
    log->push_back(std::string(what) + " " + text(label) + " " + preposition + " " +
                   text(static_cast<Node*>(other)->label));
}

void Node::attachedToObserver(ModelObject* observer)
{
    note("attach", observer, "to");
}

void Node::detachedFromObserver(ModelObject* observer, bool deleted)
{
    // A node "a" leaving "b" logs "detach a from b", or "delete a from b" when deleted is true.
    note(deleted ? "delete" : "detach", observer, "from");
}

void Node::childRemoved(ModelObject* removed, bool deleted)
{
    // The removed node is named first and this one last, as in "child removed a of b".
    if (log)
        log->push_back(std::string(deleted ? "child deleted " : "child removed ") +
                       text(static_cast<Node*>(removed)->label) + " of " + text(label));
}

void Node::setCount(std::int32_t value)
{
    // Goes through the attribute definition instead of writing the field, so the change takes the
    // same path as one made by generic code. The cast relies on "count" being registered as an
    // Int32 attribute.
    static_cast<Int32AttributeDefinition*>(definition_->findAttributeByName("count"))->setValue(this, value);
}

void Node::setChild(Node* target)
{
    // The helper receives the field and the handle, so bindRelationships must have run.
    setOneToOneTarget(this, childHandle.get(), child, target);
}

void Node::insertItem(Node* item, std::int32_t index)
{
    insertOneToManyItem(this, itemsHandle.get(), items, item, index);
}

void Node::removeItem(std::int32_t index, bool deleted)
{
    removeOneToManyItem(this, itemsHandle.get(), items, index, deleted);
}

void Node::clearItems()
{
    clearOneToManyItems(this, itemsHandle.get(), items);
}

base::core::SmartPtr<ModelObject> NodeClass::createInstance() const
{
    // The handles of the new node are still empty; TestModel::newNode binds them.
    return new Node(const_cast<NodeClass*>(this));
}

void NodeClass::initializeSupertypes()
{
    // Needs the module to be part of a model, since coreModuleOf gives null otherwise.
    setSuperclass(coreModuleOf(this)->getObjectClass());
}

void NodeClass::initializeMembers()
{
    using base::core::Double;
    using base::core::Float;
    using base::core::Int32;
    // The inherited ID attribute goes in first, ahead of member ids 20 to 29.
    ObjectClassDefinition::initializeMembers();
    addMemberDefinition(
        new Declared<AttributeField<Int32AttributeDefinition, Node, &Node::count, &Node::applyCount>>(
            "node", "count", 20, 0, new Int32(5), new Int32(2), new Int32(99)));
    addMemberDefinition(
        new Declared<AttributeField<Int64AttributeDefinition, Node, &Node::big, &Node::applyBig>>(
            "node", "big", 21, 0, nullptr, nullptr, nullptr));
    addMemberDefinition(
        new Declared<AttributeField<FloatAttributeDefinition, Node, &Node::gain, &Node::applyGain>>(
            "node", "gain", 22, 0, new Float(1.5f)));
    addMemberDefinition(
        new Declared<AttributeField<DoubleAttributeDefinition, Node, &Node::level, &Node::applyLevel>>(
            "node", "level", 23, 0, nullptr, new Double(0.0), new Double(1.0)));
    addMemberDefinition(
        new Declared<AttributeField<BoolAttributeDefinition, Node, &Node::enabled, &Node::applyEnabled>>(
            "node", "enabled", 24, 0, base::core::BoolObject::trueObject().get()));
    // Has a declared default, the text "none"; compare "name" in ItemClass, which has a default
    // text without declaring it.
    addMemberDefinition(
        new Declared<AttributeField<StringAttributeDefinition, Node, &Node::label, &Node::applyLabel>>(
            "node", "label", 25, 0, true, "none", ""));
    // Each relationship is stored in a typed field before it is registered, because
    // Node::bindRelationships reads those fields to make the handles.
    childRelationship = new ChildRelationship();
    addMemberDefinition(childRelationship.get());
    itemsRelationship = new ItemsRelationship();
    addMemberDefinition(itemsRelationship.get());
    linkRelationship = new LinkRelationship();
    addMemberDefinition(linkRelationship.get());
    addMemberDefinition(new PingOperation());
}

base::core::SmartPtr<ModelObject> SpecialNodeClass::createInstance() const
{
    return new SpecialNode(const_cast<SpecialNodeClass*>(this));
}

void SpecialNodeClass::initializeSupertypes()
{
    // The superclass is found by name in the same module, so the class "node" must have been added
    // to it.
    setSuperclass(getModule()->findClassByName("node"));
}

void SpecialNodeClass::initializeMembers()
{
    // Runs the node setup again on this object, so special_node gets definitions of its own for
    // the node members, including the three relationships that bindRelationships uses.
    NodeClass::initializeMembers();
    // Neither "extra" nor "locked" is given an apply method, in contrast to "trigger" and the node
    // attributes.
    addMemberDefinition(
        new Declared<AttributeField<Int32AttributeDefinition, SpecialNode, &SpecialNode::extra>>(
            "special_node", "extra", 30, 1, nullptr, nullptr, nullptr));
    addMemberDefinition(
        new Declared<AttributeField<Int32AttributeDefinition, SpecialNode, &SpecialNode::locked>>(
            "special_node", "locked", 31, 0, new base::core::Int32(7), nullptr, nullptr));
    addMemberDefinition(
        new TriggerDefinition("special_node", "trigger", 32, 0, base::core::BoolObject::falseObject().get()));
}

base::core::SmartPtr<ModelObject> ItemClass::createInstance() const
{
    return new Item(const_cast<ItemClass*>(this));
}

void ItemClass::initializeSupertypes()
{
    // Items derive from the unique object class, not from the plain object class as nodes do, so
    // initializeMembers below starts with the members of that base.
    setSuperclass(coreModuleOf(this)->getUniqueObjectClass());
}

void ItemClass::initializeMembers()
{
    UniqueObjectClassDefinition::initializeMembers();
    // hasDefault is false although there is a default text: hasDefaultValue answers false, while
    // isDefaultValue still compares with "unnamed" and resetToDefault stores it.
    addMemberDefinition(
        new Declared<AttributeField<StringAttributeDefinition, Item, &Item::name, &Item::applyName>>(
            "item", "name", 40, 0, false, "unnamed", ""));
}

void AnonymousClass::initializeSupertypes()
{
    setSuperclass(coreModuleOf(this)->getObjectClass());
}

TestModule::TestModule()
    : ModuleDefinition("test_module"), nodeClass(new NodeClass()), specialNodeClass(new SpecialNodeClass()),
      itemClass(new ItemClass()), anonymousClass(new AnonymousClass())
{
    // Registration makes the classes available to findClassByName, on which the superclass of
    // special_node and the declaring classes depend.
    addClassDefinition(nodeClass.get());
    addClassDefinition(specialNodeClass.get());
    addClassDefinition(itemClass.get());
    addClassDefinition(anonymousClass.get());
}

void TestModule::initializeDefinitions()
{
    // getModel is used unchecked, so the module must have been added to a model first. The core
    // module is named as required before the classes, which derive from its classes, are
    // initialized.
    addRequiredModule(getModel()->getCoreModule());
    initializeClasses();
}

TestModel::TestModel() : model(new Model()), module(new TestModule())
{
    // Has to precede initializeDefinitions, which reaches the core module through the model.
    model->addModule(module.get());
    module->initializeDefinitions();
}

base::core::SmartPtr<Node> TestModel::newNode() const
{
    // Keeps the object alive until the returned pointer holds its own reference. The cast at the
    // end is right because nodeClass creates a Node; the other two factories follow the same
    // pattern.
    base::core::SmartPtr<ModelObject> object = module->nodeClass->createInstance();
    object->bindRelationships();
    return static_cast<Node*>(object.get());
}

base::core::SmartPtr<SpecialNode> TestModel::newSpecialNode() const
{
    base::core::SmartPtr<ModelObject> object = module->specialNodeClass->createInstance();
    object->bindRelationships();
    return static_cast<SpecialNode*>(object.get());
}

base::core::SmartPtr<Item> TestModel::newItem() const
{
    base::core::SmartPtr<ModelObject> object = module->itemClass->createInstance();
    object->bindRelationships();
    return static_cast<Item*>(object.get());
}

RecordingChangeRecorder::RecordingChangeRecorder()
{
    currentRecorder = this;
    // Answers the same recorder whichever object asks, so changes to unrelated objects land in one
    // list.
    setFinder([](ModelObject*) -> ChangeRecorder* { return currentRecorder; });
}

RecordingChangeRecorder::~RecordingChangeRecorder()
{
    // Taken out before the pointer is cleared, so no later change is sent to a recorder that is
    // gone.
    setFinder(nullptr);
    currentRecorder = nullptr;
}

void RecordingChangeRecorder::add(ModelObject* object, AttributeDefinition* definition,
                                  const base::core::String& value)
{
    // A string box prints as an object, so strings are read typed.
    auto* string = dynamic_cast<StringAttributeDefinition*>(definition);
    // The old value is read from the object at this moment, so the change must be recorded before
    // the new value is stored. Recorded in time, a count going from 5 to 7 gives "count 5 -> 7";
    // recorded afterwards it would read "count 7 -> 7".
    base::core::String old =
        string ? string->getValue(object) : definition->getBoxedValue(object)->toString();
    records.push_back(text(definition->getName()) + " " + text(old) + " -> " + text(value));
    // Each recording method appends to both lists, so the same index in records and definitions
    // means the same change.
    definitions.push_back(definition);
}

void RecordingChangeRecorder::recordBoolChange(ModelObject* object, BoolAttributeDefinition* definition,
                                               bool value)
{
    // The value is turned into text by the same kind of box that getBoxedValue is expected to
    // return, so old and new are written alike.
    add(object, definition, base::core::BoolObject::of(value)->toString());
}

void RecordingChangeRecorder::recordInt32Change(ModelObject* object, Int32AttributeDefinition* definition,
                                                std::int32_t value)
{
    add(object, definition, base::core::Int32(value).toString());
}

void RecordingChangeRecorder::recordInt64Change(ModelObject* object, Int64AttributeDefinition* definition,
                                                std::int64_t value)
{
    add(object, definition, base::core::Int64(value).toString());
}

void RecordingChangeRecorder::recordFloatChange(ModelObject* object, FloatAttributeDefinition* definition,
                                                float value)
{
    add(object, definition, base::core::Float(value).toString());
}

void RecordingChangeRecorder::recordDoubleChange(ModelObject* object, DoubleAttributeDefinition* definition,
                                                 double value)
{
    add(object, definition, base::core::Double(value).toString());
}

void RecordingChangeRecorder::recordStringChange(ModelObject* object, StringAttributeDefinition* definition,
                                                 const base::core::String& value)
{
    add(object, definition, value);
}

void RecordingChangeRecorder::recordUUIDChange(ModelObject* object, UUIDAttributeDefinition* definition,
                                               const base::core::UUID&)
{
    // Neither the old nor the new UUID appears in the line, so tests need not know a generated
    // value.
    records.push_back(text(definition->getName()) + " changed");
    definitions.push_back(definition);
    (void)object;
}

void RecordingChangeRecorder::recordEnumChange(ModelObject* object, EnumAttributeDefinition* definition,
                                               EnumValue* value)
{
    // Enum values may be null, so both sides are checked and written as "null"; otherwise their
    // names are used.
    EnumValue* old = definition->getValue(object);
    records.push_back(text(definition->getName()) + " " + (old ? text(old->getName()) : "null") + " -> " +
                      (value ? text(value->getName()) : "null"));
    definitions.push_back(definition);
}

void RecordingChangeRecorder::recordByteArrayChange(ModelObject*, ByteArrayAttributeDefinition* definition,
                                                    const std::vector<std::int8_t>& value)
{
    // Array changes are logged by the new element count alone, so three bytes for "data" give
    // "data bytes 3" whatever they contain or replace.
    records.push_back(text(definition->getName()) + " bytes " + std::to_string(value.size()));
    definitions.push_back(definition);
}

void RecordingChangeRecorder::recordInt16ArrayChange(ModelObject*, Int16ArrayAttributeDefinition* definition,
                                                     const std::vector<std::int16_t>& value)
{
    records.push_back(text(definition->getName()) + " int16s " + std::to_string(value.size()));
    definitions.push_back(definition);
}

void RecordingChangeRecorder::recordInt32ArrayChange(ModelObject*, Int32ArrayAttributeDefinition* definition,
                                                     const std::vector<std::int32_t>& value)
{
    records.push_back(text(definition->getName()) + " int32s " + std::to_string(value.size()));
    definitions.push_back(definition);
}

void RecordingChangeRecorder::recordFloatArrayChange(ModelObject*, FloatArrayAttributeDefinition* definition,
                                                     const std::vector<float>& value)
{
    records.push_back(text(definition->getName()) + " floats " + std::to_string(value.size()));
    definitions.push_back(definition);
}

void RecordingChangeRecorder::recordPointerChange(ModelObject*, OneToOneRelationshipDefinition* definition,
                                                  ModelObject* target)
{
    // Tells just whether there is a new target, as in "link -> object" or "link -> null"; which
    // object it is does not show.
    records.push_back(text(definition->getName()) + " -> " + (target ? "object" : "null"));
    definitions.push_back(definition);
}

void RecordingChangeRecorder::recordInvocation(
    ModelObject*, OperationDefinition* definition,
    const std::vector<base::core::SmartPtr<base::core::Object>>& arguments)
{
    // The number of arguments stands in for their values: a call of "ping" without arguments gives
    // "ping called with 0".
    records.push_back(text(definition->getName()) + " called with " + std::to_string(arguments.size()));
    definitions.push_back(definition);
}

} // namespace olvest::core::test

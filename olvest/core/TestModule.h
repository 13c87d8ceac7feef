#pragma once

// A small hand-written module for the framework's tests, shaped like generated code: module
// "test_module" with
//   node (id 100, root): count int32 [2..99] default 5, big int64, gain float default 1.5,
//     level double [0..1], enabled bool default true, label string default "none",
//     child strong one-to-one, items strong one-to-many, link weak one-to-one, ping operation
//   special_node (id 101, superclass node): extra int32 kept in a byte (flag 1), locked int32
//     (not changeable), trigger bool (not reducible)
//   item (id 102, unique object): name string without default
//   anonymous (id 0): no members of its own

#include "olvest/core/AttributeField.h"
#include "olvest/core/ChangeRecorder.h"
#include "olvest/core/Model.h"
#include "olvest/core/ModelChangeListener.h"
#include "olvest/core/ModuleDefinition.h"
#include "olvest/core/ObjectClassDefinition.h"
#include "olvest/core/OperationDefinition.h"
#include "olvest/core/RelationshipField.h"
#include "olvest/core/UniqueObject.h"
#include "olvest/core/UniqueObjectClassDefinition.h"

#include "base/core/Exception.h"

#include <string>
#include <vector>

namespace olvest::core::test {

class Node;

class Node : public ModelObject
{
public:
    explicit Node(ClassDefinition* definition);

    ClassDefinition* getDefinition() const override { return definition_; }
    void bindRelationships() override;
    bool observesDescendants() const override { return observing; }
    bool observesChildRemovals() const override { return observingRemovals; }
    void attachedToObserver(ModelObject* observer) override;
    void detachedFromObserver(ModelObject* observer, bool deleted) override;
    void childRemoved(ModelObject* child, bool deleted) override;

    // Generated-style setters and holders.
    void setCount(std::int32_t value);
    void applyCount(std::int32_t value)
    {
        count = value;
        ++applyCalls;
    }
    void applyBig(std::int64_t value) { big = value; }
    void applyGain(float value) { gain = value; }
    void applyLevel(double value) { level = value; }
    void applyEnabled(bool value) { enabled = value; }
    void applyLabel(const base::core::String& value) { label = value; }
    void setChild(Node* target);
    void insertItem(Node* item, std::int32_t index);
    void removeItem(std::int32_t index, bool deleted);
    void clearItems();

    std::int32_t count = 5;
    std::int64_t big = 0;
    float gain = 1.5f;
    double level = 0.0;
    bool enabled = true;
    base::core::String label = "none";
    base::core::SmartPtr<Node> child;
    std::vector<base::core::SmartPtr<Node>> items;
    Node* link = nullptr;
    int applyCalls = 0;

    base::core::SmartPtr<OneToOneRelationship> childHandle;
    base::core::SmartPtr<OneToManyRelationship> itemsHandle;
    base::core::SmartPtr<OneToOneRelationship> linkHandle;

    // Observer hooks write "attach <label> to <observer label>" and the like into log when set.
    bool observing = false;
    bool observingRemovals = false;
    std::vector<std::string>* log = nullptr;

private:
    void note(const char* what, ModelObject* other, const char* preposition);

    ClassDefinition* definition_;
};

class SpecialNode : public Node
{
public:
    using Node::Node;
    void applyTrigger(bool value) { trigger = value; }

    std::int8_t extra = 0;
    std::int32_t locked = 7;
    bool trigger = false;
};

class Item : public UniqueObject
{
public:
    explicit Item(ClassDefinition* definition) : definition_(definition) {}

    ClassDefinition* getDefinition() const override { return definition_; }
    base::core::UUID getUuid() const override { return uuid; }
    void setUuid(const base::core::UUID& value) override { uuid = value; }
    void applyName(const base::core::String& value) { name = value; }

    base::core::UUID uuid;
    base::core::String name;

private:
    ClassDefinition* definition_;
};

class NodeClass : public ObjectClassDefinition
{
public:
    NodeClass(const base::core::String& name = "node", std::int32_t classId = 100)
        : ObjectClassDefinition(name, classId)
    {
    }

    bool isAbstract() const override { return false; }
    base::core::SmartPtr<ModelObject> createInstance() const override;
    void initializeSupertypes() override;
    void initializeMembers() override;

    base::core::SmartPtr<OneToOneRelationshipDefinition> childRelationship;
    base::core::SmartPtr<OneToManyRelationshipDefinition> itemsRelationship;
    base::core::SmartPtr<OneToOneRelationshipDefinition> linkRelationship;
};

class SpecialNodeClass : public NodeClass
{
public:
    SpecialNodeClass() : NodeClass("special_node", 101) {}

    base::core::SmartPtr<ModelObject> createInstance() const override;
    void initializeSupertypes() override;
    void initializeMembers() override;
};

class ItemClass : public UniqueObjectClassDefinition
{
public:
    ItemClass() : UniqueObjectClassDefinition("item", 102) {}

    bool isAbstract() const override { return false; }
    base::core::SmartPtr<ModelObject> createInstance() const override;
    void initializeSupertypes() override;
    void initializeMembers() override;
};

class AnonymousClass : public ObjectClassDefinition
{
public:
    AnonymousClass() : ObjectClassDefinition("anonymous", 0) {}

    void initializeSupertypes() override;
};

class TestModule : public ModuleDefinition
{
public:
    TestModule();

    // Required modules, then the three passes.
    void initializeDefinitions();

    base::core::SmartPtr<NodeClass> nodeClass;
    base::core::SmartPtr<SpecialNodeClass> specialNodeClass;
    base::core::SmartPtr<ItemClass> itemClass;
    base::core::SmartPtr<AnonymousClass> anonymousClass;
};

// A model with the test module installed.
struct TestModel
{
    TestModel();

    base::core::SmartPtr<Model> model;
    base::core::SmartPtr<TestModule> module;

    base::core::SmartPtr<Node> newNode() const;
    base::core::SmartPtr<SpecialNode> newSpecialNode() const;
    base::core::SmartPtr<Item> newItem() const;
};

// Records every change it is given, as text, and installs itself as the recorder of every object
// while it lives.
class RecordingChangeRecorder : public ChangeRecorder
{
public:
    RecordingChangeRecorder();
    ~RecordingChangeRecorder() override;

    void recordBoolChange(ModelObject* object, BoolAttributeDefinition* definition, bool value) override;
    void recordInt32Change(ModelObject* object, Int32AttributeDefinition* definition,
                           std::int32_t value) override;
    void recordInt64Change(ModelObject* object, Int64AttributeDefinition* definition,
                           std::int64_t value) override;
    void recordFloatChange(ModelObject* object, FloatAttributeDefinition* definition, float value) override;
    void recordDoubleChange(ModelObject* object, DoubleAttributeDefinition* definition,
                            double value) override;
    void recordStringChange(ModelObject* object, StringAttributeDefinition* definition,
                            const base::core::String& value) override;
    void recordUUIDChange(ModelObject* object, UUIDAttributeDefinition* definition,
                          const base::core::UUID& value) override;
    void recordEnumChange(ModelObject* object, EnumAttributeDefinition* definition,
                          EnumValue* value) override;
    void recordByteArrayChange(ModelObject* object, ByteArrayAttributeDefinition* definition,
                               const std::vector<std::int8_t>& value) override;
    void recordInt16ArrayChange(ModelObject* object, Int16ArrayAttributeDefinition* definition,
                                const std::vector<std::int16_t>& value) override;
    void recordInt32ArrayChange(ModelObject* object, Int32ArrayAttributeDefinition* definition,
                                const std::vector<std::int32_t>& value) override;
    void recordFloatArrayChange(ModelObject* object, FloatArrayAttributeDefinition* definition,
                                const std::vector<float>& value) override;
    void recordPointerChange(ModelObject* object, OneToOneRelationshipDefinition* definition,
                             ModelObject* target) override;
    void recordInvocation(ModelObject* object, OperationDefinition* definition,
                          const std::vector<base::core::SmartPtr<base::core::Object>>& arguments) override;

    // "<attribute> <old value> -> <new value>", the old value as the definition reads it at the
    // time of recording; the other kinds record "<member> <what>".
    std::vector<std::string> records;
    // The definitions passed along, to check that they belong to the object's own class.
    std::vector<MemberDefinition*> definitions;

private:
    void add(ModelObject* object, AttributeDefinition* definition, const base::core::String& value);
};

// The message line of an assertion report ("Illegal state: ...") and the file it names.
std::string reportedMessage(const base::core::AssertionFailedException& failure);
std::string reportedFile(const base::core::AssertionFailedException& failure);

// Runs body and answers the message of the assertion report it raises, "" when none.
template <class Body> std::string illegalState(Body body)
{
    try {
        body();
    } catch (const base::core::AssertionFailedException& failure) {
        return reportedMessage(failure);
    }
    return "";
}

// Turns the process-wide assertion switch off while it lives.
class AssertionsOff
{
public:
    AssertionsOff();
    ~AssertionsOff();
    AssertionsOff(const AssertionsOff&) = delete;
    AssertionsOff& operator=(const AssertionsOff&) = delete;

private:
    bool previous_;
};

} // namespace olvest::core::test

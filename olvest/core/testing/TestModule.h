#pragma once

// A small hand-written module for the framework's tests, in the shape the schema generator gives
// its output: module "test_module" with
//   node (id 100, root): count int32 [2..99] default 5, big int64, gain float default 1.5,
//     level double [0..1], enabled bool default true, label string default "none",
//     child strong one-to-one, items strong one-to-many, link weak one-to-one, ping operation
//   special_node (id 101, superclass node): extra int32 kept in a byte (flag 1), locked int32
//     (not changeable), trigger bool (not reducible)
//   item (id 102, unique object): name string without default
//   every_kind (id 103): one changeable attribute of every kind, "flag" to "flags", member ids
//     60 to 75 in MemberKind order
//   anonymous (id 0): no members of its own
//   enumeration colour (id 110): red 1, green 2, blue 3
// The member definitions live in TestModule.cpp; this header only declares the objects and the
// classes.

#include "olvest/core/definitions/EnumDefinition.h"
#include "olvest/core/definitions/Model.h"
#include "olvest/core/definitions/ModuleDefinition.h"
#include "olvest/core/objects/ChangeRecorder.h"
#include "olvest/core/objects/UniqueObject.h"
#include "olvest/core/relationships/OneToManyRelationship.h"
#include "olvest/core/relationships/OneToOneRelationship.h"
#include "olvest/core/schema/ObjectClassDefinition.h"
#include "olvest/core/schema/UniqueObjectClassDefinition.h"
#include "olvest/core/testing/TestText.h"
#include "olvest/core/types/EnumValue.h"

#include "base/core/Exception.h"
#include "base/core/SmallBlockCache.h"

#include <string>
#include <vector>

namespace olvest::core::test {

class Node : public ModelObject
{
public:
    explicit Node(ClassDefinition* definition);

    ClassDefinition* getDefinition() const override { return definition_; }
    void bindRelationships() override;
    // With readLog set, the node observes its descendants and logs into readLog.
    void afterRead(const ReadOptions& options) override;
    bool observesDescendants() const override { return observing; }
    bool observesChildRemovals() const override { return observingRemovals; }
    void attachedToObserver(ModelObject* observer) override;
    void detachedFromObserver(ModelObject* observer, bool deleted) override;
    void childRemoved(ModelObject* child, bool deleted) override;

    // Generated-style setters, apply operations and holders.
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

    // Widest first, as generated classes declare their fields: no padding between them (the
    // reader's benchmark reads a hundred thousand of these; every byte of a node counts).
    std::int64_t big = 0;
    double level = 0.0;
    base::core::String label = defaultLabel();
    base::core::SmartPtr<Node> child;
    std::vector<base::core::SmartPtr<Node>, base::core::SmallBlockAllocator<base::core::SmartPtr<Node>>>
        items;
    Node* link = nullptr;

    OneToOneRelationship childHandle;
    OneToManyRelationship itemsHandle;
    OneToOneRelationship linkHandle;

    // Observer hooks write "attach <label> to <observer label>" and the like into log when set.
    std::vector<std::string>* log = nullptr;

    std::int32_t count = 5;
    float gain = 1.5f;
    int applyCalls = 0;
    bool enabled = true;
    bool observing = false;
    bool observingRemovals = false;
    // Where every node that a read finishes logs, as an observer of its descendants; null: nowhere.
    static std::vector<std::string>* readLog;

private:
    // "none", decoded once and shared by every new node; inline, as every node asks for it.
    static const base::core::String& defaultLabel()
    {
        static const base::core::String none = base::core::String::permanent("none");
        return none;
    }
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

class ColourValue : public EnumValue
{
public:
    using EnumValue::EnumValue;
    base::core::String getQualifiedEnumName() const override { return "test_module.colour"; }
    std::int32_t getEnumId() const override { return 110; }
};

extern ColourValue red;
extern ColourValue green;
extern ColourValue blue;

class Colour : public EnumDefinition
{
public:
    Colour();
};

// One field per kind of attribute value.
class EveryKind : public ModelObject
{
public:
    explicit EveryKind(ClassDefinition* definition) : definition_(definition) {}

    ClassDefinition* getDefinition() const override { return definition_; }
    // The apply operation of every attribute: stores the value.
    template <auto field, class Value> void apply(Value value) { this->*field = value; }

    bool flag = false;
    std::int32_t count = 0;
    std::int64_t total = 0;
    float gain = 0.0f;
    double level = 0.0;
    base::core::String text;
    base::core::UUID id;
    EnumValue* colour = &red;
    std::vector<std::int8_t> bytes;
    std::vector<std::int16_t> shorts;
    std::vector<std::int32_t> ints;
    std::vector<std::int64_t> longs;
    std::vector<float> floats;
    std::vector<double> doubles;
    std::vector<base::core::String> texts;
    std::vector<bool> flags;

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

class EveryKindClass : public ObjectClassDefinition
{
public:
    EveryKindClass() : ObjectClassDefinition("every_kind", 103) {}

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
    base::core::SmartPtr<EveryKindClass> everyKindClass;
    base::core::SmartPtr<AnonymousClass> anonymousClass;
    base::core::SmartPtr<Colour> colour;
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
    base::core::SmartPtr<EveryKind> newEveryKind() const;
};

// Records every change it is given, as text, and installs itself as the recorder of every object
// while it lives.
class RecordingChangeRecorder : public ChangeRecorder
{
public:
    RecordingChangeRecorder();
    ~RecordingChangeRecorder() override;

    void recordAttributeChange(const AttributeChange& change) override;
    void recordPointerChange(ModelObject* object, const OneToOneRelationshipDefinition& definition,
                             ModelObject* target) override;
    void recordInvocation(ModelObject* object, const OperationDefinition& definition,
                          const Arguments& arguments) override;
    void invokeAndWait(ModelObject* object, const OperationDefinition& definition,
                       const Arguments& arguments) override;

    // "<attribute> <old value> -> <new value>", the old value as the definition reads it at the
    // time of recording (arrays as their length); "<relationship> -> object" or "-> null";
    // "<operation> called with <argument count>", or "<operation> waited for with <argument count>"
    // for a synchronous call.
    std::vector<std::string> records;
    // The definitions passed along, to check that they belong to the object's own class.
    std::vector<const MemberDefinition*> definitions;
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

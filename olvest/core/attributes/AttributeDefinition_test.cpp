/*
 * Checks attribute definitions and handles against the node, special node and item classes of the
 * test module. Values go in through a definition or handle and are mostly checked in the object's
 * own fields, so a wrong store cannot hide behind an equally wrong read. Tests about recording
 * create a recorder before the change and compare its entries; tests about refused changes compare
 * the reported message and then the value that must have stayed. Two attribute definitions outside
 * the module's own classes cover one-sided limits, and others share a node field under different
 * facts.
 */
#include "olvest/core/attributes/AttributeDefinition.h"

#include "olvest/core/attributes/AttributeField.h"
#include "olvest/core/members/PropertyException.h"
#include "olvest/core/objects/ChangeRecorder.h"
#include "olvest/core/testing/TestModule.h"

#include "base/core/Double.h"
#include "base/core/Float.h"
#include "base/core/Int32.h"
#include "base/core/Int64.h"
#include "base/core/Value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace olvest::core {
namespace {

using base::core::SmartPtr;
using base::core::String;
using test::Node;

using test::text;

// Finds an attribute by name and casts it to the kind the test needs. An unknown name or another
// kind fails the test, with the name in the message, and returns null. ASSERT macros cannot be
// used here, since they need a function that returns void.
template <class Definition> Definition* attribute(ClassDefinition* classDefinition, const char* name)
{
    auto* definition = dynamic_cast<Definition*>(classDefinition->findAttributeByName(name));
    EXPECT_NE(definition, nullptr) << name;
    return definition;
}

// Boxes travel in counted references; the temporary lives to the end of the statement.
SmartPtr<base::core::Object> boxed(base::core::Object* box)
{
    return base::core::SmartPtr<base::core::Object>(box);
}

std::string boxText(const SmartPtr<base::core::Number>& box)
{
    // A missing default or limit comes back as an empty reference, which the case table writes as
    // "null".
    return box ? text(box->toString()) : "null";
}

using test::illegalState;

// Googletest builds a new fixture for each test, so changed fields do not carry over from one test
// to the next.
class AttributeDefinitionTest : public ::testing::Test
{
protected:
    ClassDefinition* nodeClass() { return test.module->nodeClass.get(); }
    ClassDefinition* specialClass() { return test.module->specialNodeClass.get(); }

    // Has to stay first: members are initialized in this order, and the model makes the three
    // objects below. On destruction their references are released before the model goes.
    test::TestModel test;
    SmartPtr<Node> node = test.newNode();
    SmartPtr<test::SpecialNode> special = test.newSpecialNode();
    SmartPtr<test::Item> item = test.newItem();
};

TEST_F(AttributeDefinitionTest, DefaultsLimitsAndRequirednessPerKind)
{
    // Numbers are compared through the text of their boxes, so one table serves the integer and
    // the floating-point kinds.
    struct Case
    {
        const char* name;
        bool hasDefault;
        bool required;
        const char* defaultText;
        const char* minimum;
        const char* maximum;
        std::uint8_t flags;
    };
    // Required means flags 0 and no default. The id has no default but flags 1, so it is optional;
    // count and gain have flags 0 but a default, so they are optional too; big and level meet both
    // conditions.
    const Case cases[] = {
        {"managed_object_ID", false, false, "null", "null", "null", 1},
        {"count", true, false, "5", "2", "99", 0},
        {"big", false, true, "null", "null", "null", 0},
        {"gain", true, false, "1.5", "null", "null", 0},
        {"level", false, true, "null", "0.0", "1.0", 0},
    };
    for (const Case& c : cases) {
        // The loop's expectations share their line numbers, so the trace tells which attribute
        // failed.
        SCOPED_TRACE(c.name);
        auto* definition = attribute<NumericAttributeDefinition>(nodeClass(), c.name);
        ASSERT_NE(definition, nullptr);
        EXPECT_EQ(definition->hasDefaultValue(), c.hasDefault);
        EXPECT_EQ(definition->isRequired(), c.required);
        EXPECT_EQ(boxText(definition->getDefaultValue()), c.defaultText);
        EXPECT_EQ(boxText(definition->getMinimum()), c.minimum);
        EXPECT_EQ(boxText(definition->getMaximum()), c.maximum);
        EXPECT_EQ(definition->getFlags(), c.flags);
        EXPECT_FALSE(definition->isSingleObject());
    }
    auto* enabled = attribute<BoolAttributeDefinition>(nodeClass(), "enabled");
    EXPECT_TRUE(enabled->hasDefaultValue());
    EXPECT_FALSE(enabled->isRequired());
    auto* name = attribute<StringAttributeDefinition>(test.module->itemClass.get(), "name");
    EXPECT_FALSE(name->hasDefaultValue());
    EXPECT_TRUE(name->isRequired());
    EXPECT_EQ(name->getMinimumLength(), 0);
    EXPECT_EQ(name->getMaximumLength(), 2147483647);
    EXPECT_EQ(text(name->getExtraText()), "");
    auto* uuid = attribute<UUIDAttributeDefinition>(test.module->itemClass.get(), "UUID");
    EXPECT_FALSE(uuid->hasDefaultValue());
    EXPECT_TRUE(uuid->isRequired());
    // The extra member's flag makes it optional even without a default.
    EXPECT_FALSE(attribute<Int32AttributeDefinition>(specialClass(), "extra")->isRequired());
}

TEST_F(AttributeDefinitionTest, Int32LimitsAreInclusiveAndCheckedOnlyOnReading)
{
    auto* count = attribute<Int32AttributeDefinition>(nodeClass(), "count");
    count->setValueFromStream(node.get(), 2);
    EXPECT_EQ(node->count, 2);
    count->setValueFromStream(node.get(), 99);
    EXPECT_EQ(node->count, 99);
    // 1 and 100 lie just outside the limits, and the smallest int32 covers the far end. After each
    // refusal the field must still hold the 99 from above, so the check has to come before the
    // store.
    for (std::int32_t value : {1, 100, std::numeric_limits<std::int32_t>::min()}) {
        try {
            count->setValueFromStream(node.get(), value);
            // FAIL records the failure and returns from the test; it does not raise the exception
            // type caught below, so the handler cannot hide it.
            FAIL() << value << " accepted";
        } catch (const ValueOutOfRangeException& e) {
            EXPECT_EQ(text(e.getMessage()), "Invalid value " + std::to_string(value) +
                                                " for attribute count in class test_module.node:\n"
                                                "Expected a value in the range 2...99.");
            EXPECT_EQ(e.getPropertyDefinition(), count);
        }
        EXPECT_EQ(node->count, 99);
    }
    // Setters, raw stores and copies never check.
    count->setValueRaw(node.get(), 1000);
    EXPECT_EQ(node->count, 1000);
    count->setValueThroughObject(node.get(), -5);
    EXPECT_EQ(node->count, -5);
}

// Definitions outside the test module, for the limit cases it does not have.
class ScratchClass : public ObjectClassDefinition
{
public:
    ScratchClass() : ObjectClassDefinition("scratch", 900) {}
};

TEST_F(AttributeDefinitionTest, MissingLimitsReadAsNoMinimumAndNoMaximum)
{
    // The message prints the class as scratch_module.scratch, so the class needs a module to take
    // the first part from.
    SmartPtr<ModuleDefinition> module(new ModuleDefinition("scratch_module"));
    SmartPtr<ClassDefinition> scratch(new ScratchClass());
    module->addClassDefinition(scratch.get());
    using UpperOnly = AttributeField<Int32AttributeDefinition, Node, &Node::count>;
    using LowerOnly = AttributeField<Int64AttributeDefinition, Node, &Node::big>;
    // These definitions store in Node::count and Node::big, so the fixture's node can serve as
    // their object although its class does not list them.
    SmartPtr<UpperOnly> upper(
        new UpperOnly({.name = "upper", .id = 1, .declaringClass = scratch.get(), .maximum = 99}));
    SmartPtr<LowerOnly> lower(
        new LowerOnly({.name = "lower", .id = 2, .declaringClass = scratch.get(), .minimum = -3}));
    scratch->addMemberDefinition(upper.get());
    scratch->addMemberDefinition(lower.get());

    try {
        upper->setValueFromStream(node.get(), 100);
        FAIL();
    } catch (const ValueOutOfRangeException& e) {
        EXPECT_EQ(text(e.getMessage()),
                  "Invalid value 100 for attribute upper in class scratch_module.scratch:\n"
                  "Expected a value in the range no minimum...99.");
    }
    // On the side without a limit even the smallest int32 must pass; the 100 above was refused
    // only for being greater than 99.
    upper->setValueFromStream(node.get(), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(node->count, std::numeric_limits<std::int32_t>::min());

    lower->setValueFromStream(node.get(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(node->big, std::numeric_limits<std::int64_t>::max());
    try {
        // -4 is the nearest value below the minimum of -3.
        lower->setValueFromStream(node.get(), -4);
        FAIL();
    } catch (const ValueOutOfRangeException& e) {
        EXPECT_EQ(text(e.getMessage()),
                  "Invalid value -4 for attribute lower in class scratch_module.scratch:\n"
                  "Expected a value in the range -3...no maximum.");
    }
}

TEST_F(AttributeDefinitionTest, DoubleLimitsRefuseNaNOnlyWithAMinimum)
{
    // Every ordered comparison with NaN is false, so NaN fails "value >= minimum" but does not
    // satisfy "value > maximum" either. That is why level, with its minimum of 0.0, refuses it,
    // while the definition below, with a maximum alone, stores it.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto* level = attribute<DoubleAttributeDefinition>(nodeClass(), "level");
    EXPECT_THROW(level->setValueFromStream(node.get(), nan), ValueOutOfRangeException);
    EXPECT_THROW(level->setValueFromStream(node.get(), -0.001), ValueOutOfRangeException);
    EXPECT_THROW(level->setValueFromStream(node.get(), 1.001), ValueOutOfRangeException);
    level->setValueFromStream(node.get(), 1.0);
    EXPECT_EQ(node->level, 1.0);

    using UpperOnly = AttributeField<DoubleAttributeDefinition, Node, &Node::level>;
    // No declaring class is given, so the refusal of 2.0 below is also one for a definition that
    // belongs to no class.
    SmartPtr<UpperOnly> upper(new UpperOnly({.name = "upper", .id = 1, .maximum = 1.0}));
    upper->setValueFromStream(node.get(), nan);
    EXPECT_TRUE(std::isnan(node->level));
    EXPECT_THROW(upper->setValueFromStream(node.get(), 2.0), ValueOutOfRangeException);
}

TEST_F(AttributeDefinitionTest, StringLengthExceptionsCarryTheirMessages)
{
    auto* label = attribute<StringAttributeDefinition>(nodeClass(), "label");
    label->setValueFromStream(node.get(), String(std::string(100000, 'x').c_str()));
    EXPECT_EQ(node->label.length(), 100000);

    // The exceptions are built by hand because label accepts 0 to 2147483647 characters, a range
    // that no practical text leaves. Their texts take the limits from the definition.
    StringTooLongException tooLong(label, "abc");
    EXPECT_EQ(text(tooLong.getMessage()),
              "Invalid string value \"abc\" for attribute label in class test_module.node:\n"
              "Expected a string with a maximum of 2147483647 characters");
    StringTooShortException tooShort(label, "");
    EXPECT_EQ(text(tooShort.getMessage()),
              "Invalid string value \"\" for attribute label in class test_module.node:\n"
              "Expected a string with at least 0 characters");
    // The copy has to keep its real type, since the cast below relies on it being a
    // PropertyException, and it must name the same definition object as the original.
    SmartPtr<base::core::Exception> copy(tooShort.clone());
    EXPECT_EQ(static_cast<PropertyException*>(copy.get())->getPropertyDefinition(), label);
}

TEST_F(AttributeDefinitionTest, ResetStoresTheDefaultOrTheKindsZero)
{
    // Each field gets a value unlike the one expected after the reset, so a reset that stores
    // nothing would show.
    node->count = 50;
    node->big = 9;
    node->gain = 9.0f;
    node->level = 0.5;
    node->enabled = false;
    node->label = "changed";
    for (AttributeDefinition* definition : nodeClass()->getAttributes())
        definition->resetToDefault(node.get());
    // count, gain, enabled and label return to their defaults; big and level have none and fall to
    // zero.
    EXPECT_EQ(node->count, 5);
    EXPECT_EQ(node->big, 0);
    EXPECT_EQ(node->gain, 1.5f);
    EXPECT_EQ(node->level, 0.0);
    EXPECT_TRUE(node->enabled);
    EXPECT_EQ(text(node->label), "none");

    special->extra = 3;
    special->trigger = true;
    attribute<Int32AttributeDefinition>(specialClass(), "extra")->resetToDefault(special.get());
    attribute<BoolAttributeDefinition>(specialClass(), "trigger")->resetToDefault(special.get());
    EXPECT_EQ(special->extra, 0);
    EXPECT_FALSE(special->trigger);

    // This definition shares the enabled field but has no default, so the same true that enabled's
    // own reset stores above turns to false here.
    SmartPtr<BoolAttributeDefinition> noDefault(
        new AttributeField<BoolAttributeDefinition, Node, &Node::enabled>({.name = "flag", .id = 1}));
    node->enabled = true;
    noDefault->resetToDefault(node.get());
    EXPECT_FALSE(node->enabled);
    // The field now holds the kind's zero, yet without a default no value counts as the default
    // one.
    EXPECT_FALSE(noDefault->isDefaultValue(node.get()));

    // A text without a default resets to the empty text; a UUID stays as it is.
    item->name = "named";
    item->uuid = base::core::UUID(base::core::UUID::Bytes{7});
    for (AttributeDefinition* definition : test.module->itemClass->getAttributes())
        definition->resetToDefault(item.get());
    EXPECT_EQ(text(item->name), "");
    EXPECT_EQ(item->uuid.getBytes()[0], 7);
    EXPECT_EQ(item->getObjectId(), 0);
}

TEST_F(AttributeDefinitionTest, DefaultValueComparisons)
{
    auto* count = attribute<Int32AttributeDefinition>(nodeClass(), "count");
    // A fresh node holds 5, which is also the default, so this is true before any reset has run.
    EXPECT_TRUE(count->isDefaultValue(node.get()));
    node->count = 6;
    EXPECT_FALSE(count->isDefaultValue(node.get()));
    auto* gain = attribute<FloatAttributeDefinition>(nodeClass(), "gain");
    EXPECT_TRUE(gain->isDefaultValue(node.get()));
    // NaN is neither less nor greater than the default 1.5, so a comparison that looks for either
    // finds no difference.
    node->gain = std::numeric_limits<float>::quiet_NaN(); // unordered counts as equal
    EXPECT_TRUE(gain->isDefaultValue(node.get()));
    // No default: never the default, where the comparison would have nothing to compare with.
    EXPECT_FALSE(attribute<DoubleAttributeDefinition>(nodeClass(), "level")->isDefaultValue(node.get()));
    EXPECT_TRUE(attribute<StringAttributeDefinition>(nodeClass(), "label")->isDefaultValue(node.get()));
    EXPECT_FALSE(
        attribute<UUIDAttributeDefinition>(test.module->itemClass.get(), "UUID")->isDefaultValue(item.get()));
}

TEST_F(AttributeDefinitionTest, SetValueRecordsBeforeItStores)
{
    // The old value in an entry such as "count 5 -> 7" is in the object only until the store,
    // which is why the change has to be recorded first.
    test::RecordingChangeRecorder recorder;
    node->setCount(7);
    EXPECT_EQ(node->count, 7);

    auto* big = attribute<Int64AttributeDefinition>(nodeClass(), "big");
    // Too large for 32 bits, so the value would come out changed if any step on the way narrowed
    // it.
    big->setValue(node.get(), 1234567890123);
    // 0.25 and 0.5 have exact binary forms, so the recorded texts and the equality checks need no
    // tolerance.
    attribute<FloatAttributeDefinition>(nodeClass(), "gain")->setValue(node.get(), 0.25f);
    attribute<DoubleAttributeDefinition>(nodeClass(), "level")->setValue(node.get(), 0.5);
    attribute<BoolAttributeDefinition>(nodeClass(), "enabled")->setValue(node.get(), false);
    attribute<StringAttributeDefinition>(nodeClass(), "label")->setValue(node.get(), "new");
    // A boxed change from generic code is recorded like any other.
    attribute<Int32AttributeDefinition>(nodeClass(), "count")
        ->setBoxedValue(node.get(), boxed(new base::core::Int32(8)).get());
    // An Int32 box is accepted for a double attribute: the number is converted to the attribute's
    // kind and stored as 1.0.
    node->getAttributeByName("level")->setBoxedValue(boxed(new base::core::Int32(1)).get());

    // The order counts. The last two entries start from 7 and 0.5, the values stored by the
    // earlier calls, so each change was complete before the next was recorded.
    const std::vector<std::string> expected = {
        "count 5 -> 7",          "big 0 -> 1234567890123", "gain 1.5 -> 0.25", "level 0.0 -> 0.5",
        "enabled true -> false", "label none -> new",      "count 7 -> 8",     "level 0.5 -> 1.0",
    };
    EXPECT_EQ(recorder.records, expected);
    EXPECT_EQ(node->big, 1234567890123);
    EXPECT_EQ(node->gain, 0.25f);
    EXPECT_EQ(node->level, 1.0);
    EXPECT_FALSE(node->enabled);
    EXPECT_EQ(text(node->label), "new");
    EXPECT_EQ(node->count, 8);
    // setValue stores directly and must not pass through the object's apply operation.
    EXPECT_EQ(node->applyCalls, 0);
}

TEST_F(AttributeDefinitionTest, RecordedDefinitionIsTheOneTheObjectsClassHolds)
{
    test::RecordingChangeRecorder recorder;
    // The definition comes from the node class but the object is a special node. heldBy finds the
    // special class's own copy of count, and the recorder must receive that copy, while the value
    // still lands in the inherited field.
    auto* inherited = attribute<Int32AttributeDefinition>(nodeClass(), "count");
    inherited->setValue(special.get(), 9);
    // Must stop the test on failure, because the next line reads the first element.
    ASSERT_EQ(recorder.definitions.size(), 1u);
    EXPECT_EQ(recorder.definitions[0], specialClass()->findAttributeByName("count"));
    EXPECT_EQ(special->count, 9);
}

TEST_F(AttributeDefinitionTest, ValuesFromTheApplicationGoThroughTheObjectUnrecorded)
{
    test::RecordingChangeRecorder recorder;
    auto* count = attribute<Int32AttributeDefinition>(nodeClass(), "count");
    // One value goes in through a definition and the next through a typed handle. The recorder is
    // in place for both, so its empty list at the end shows that neither was recorded.
    count->setValueThroughObject(node.get(), 42);
    SmartPtr<Attribute> label = node->getAttributeByName("label");
    // The lookup returns the untyped handle; the cast relies on label being a string attribute.
    static_cast<StringAttribute*>(label.get())->setValueThroughObject("remote");
    EXPECT_EQ(node->count, 42);
    EXPECT_EQ(node->applyCalls, 1);
    EXPECT_EQ(text(node->label), "remote");
    EXPECT_TRUE(recorder.records.empty());
}

TEST_F(AttributeDefinitionTest, WithoutARecorderSetValueOnlyStores)
{
    // The object lies in no client's document: the finder answers null for it.
    ChangeRecorder::setFinder([](ModelObject*) -> ChangeRecorder* { return nullptr; });
    node->setCount(11);
    attribute<StringAttributeDefinition>(nodeClass(), "label")->setValue(node.get(), "stored");
    // The finder is shared by the whole process, so it is cleared before the checks; left in
    // place, it would also answer for the tests that follow.
    ChangeRecorder::setFinder(nullptr);
    EXPECT_EQ(node->count, 11);
    EXPECT_EQ(text(node->label), "stored");
    EXPECT_EQ(node->applyCalls, 0) << "a value from the engine is not applied as one from the application";
}

TEST_F(AttributeDefinitionTest, UnchangeableAttributesReportAndKeepTheirValue)
{
    test::RecordingChangeRecorder recorder;
    auto* locked = attribute<Int32AttributeDefinition>(specialClass(), "locked");
    EXPECT_FALSE(locked->isChangeable());
    EXPECT_TRUE(attribute<Int32AttributeDefinition>(specialClass(), "count")->isChangeable());
    const std::string message = "Illegal state: The value of the locked attribute cannot be changed";
    // The setter, the value from the application and the box all have to end in the same report,
    // so no way in gets around the lock.
    EXPECT_EQ(illegalState([&] { locked->setValue(special.get(), 1); }), message);
    EXPECT_EQ(illegalState([&] { locked->setValueThroughObject(special.get(), 1); }), message);
    EXPECT_EQ(illegalState([&] {
                  special->getAttributeByName("locked")->setBoxedValue(boxed(new base::core::Int32(1)).get());
              }),
              message);
    EXPECT_EQ(special->locked, 7);
    EXPECT_TRUE(recorder.records.empty());
    // The text is built by a helper common to all kinds, so the message alone does not show where
    // the refusal happened. The report's site must name the Int32 kind's setter code.
    try {
        locked->setValue(special.get(), 1);
        FAIL() << "no report";
    } catch (const base::core::AssertionFailedException& failure) {
        EXPECT_EQ(test::reportedFile(failure), "Int32AttributeDefinition");
    }

    auto* count = attribute<Int32AttributeDefinition>(nodeClass(), "count");
    // A null listener is enough, since the report is made without looking at the object or the
    // listener.
    EXPECT_EQ(illegalState([&] { count->addValueListener(node.get(), nullptr); }),
              "Illegal state: attribute count is not observable");
    EXPECT_EQ(illegalState([&] { count->removeValueListener(node.get(), nullptr); }),
              "Illegal state: attribute count is not observable");
    // A box of the wrong kind is refused, not dereferenced.
    EXPECT_EQ(illegalState([&] { count->setBoxedValue(node.get(), nullptr); }),
              "Illegal state: Cannot set the count attribute from null");
    EXPECT_EQ(node->count, 5);
}

TEST_F(AttributeDefinitionTest, WithAssertionsOffUnchangeableAttributesSilentlyKeepTheirValue)
{
    // With assertions off the report returns instead of throwing, so the setters run on after it.
    // They must still leave without storing: locked keeps 7, count keeps 5, and the null box is
    // not read.
    test::AssertionsOff off;
    test::RecordingChangeRecorder recorder;
    auto* locked = attribute<Int32AttributeDefinition>(specialClass(), "locked");
    locked->setValue(special.get(), 1);
    locked->setValueThroughObject(special.get(), 2);
    attribute<Int32AttributeDefinition>(nodeClass(), "count")->setBoxedValue(node.get(), nullptr);
    EXPECT_EQ(special->locked, 7);
    EXPECT_EQ(node->count, 5);
    EXPECT_TRUE(recorder.records.empty());
}

TEST_F(AttributeDefinitionTest, BuiltInMembersAndReducibility)
{
    EXPECT_TRUE(attribute<AttributeDefinition>(nodeClass(), "managed_object_ID")->isBuiltIn());
    EXPECT_TRUE(attribute<AttributeDefinition>(test.module->itemClass.get(), "UUID")->isBuiltIn());
    // The base class answers true, so this false has to come from an override in count's own
    // definition.
    EXPECT_FALSE(attribute<AttributeDefinition>(nodeClass(), "count")->isBuiltIn());
    EXPECT_TRUE(attribute<AttributeDefinition>(nodeClass(), "count")->isReducible());
    EXPECT_FALSE(attribute<AttributeDefinition>(specialClass(), "trigger")->isReducible());
}

TEST_F(AttributeDefinitionTest, IdAndUuidAttributesReachTheObjectsOwnFields)
{
    auto* id = attribute<Int32AttributeDefinition>(nodeClass(), "managed_object_ID");
    // The raw store reaches the id that getObjectId returns, so the attribute has no second copy
    // of it that could differ.
    id->setValueRaw(node.get(), 17);
    EXPECT_EQ(node->getObjectId(), 17);
    EXPECT_EQ(id->getValue(node.get()), 17);
    // 14 is the member id of the attribute; 17 is the object id stored as its value.
    SmartPtr<Attribute> handle = node->getAttributeById(14);
    EXPECT_EQ(static_cast<Int32Attribute*>(handle.get())->getValue(), 17);
    id->setValueThroughObject(node.get(), 18);
    EXPECT_EQ(node->getObjectId(), 18);
    // The id attribute has no default, so the reset gives 0 and not an earlier id.
    id->resetToDefault(node.get());
    EXPECT_EQ(node->getObjectId(), 0);

    auto* uuid = attribute<UUIDAttributeDefinition>(test.module->itemClass.get(), "UUID");
    const base::core::UUID value = base::core::UUID::parse("00112233-4455-6677-8899-aabbccddeeff");
    uuid->setValueRaw(item.get(), value);
    EXPECT_EQ(item->uuid, value);
    SmartPtr<base::core::Object> box = uuid->getBoxedValue(item.get());
    // A UUID has no number box; it travels in a Value box, and setBoxedValue below takes the same
    // type back.
    EXPECT_EQ(static_cast<base::core::Value<base::core::UUID>*>(box.get())->value(), value);
    base::core::UUID other;
    uuid->setBoxedValue(item.get(), boxed(new base::core::Value<base::core::UUID>(other)).get());
    EXPECT_EQ(item->uuid, other);
}

TEST_F(AttributeDefinitionTest, FieldsNarrowerThanTheKindAreWidenedAndNarrowed)
{
    auto* extra = attribute<Int32AttributeDefinition>(specialClass(), "extra");
    // The field is 8 bits wide. 300 is 256 + 44, so 44 remains, and the raw store reports nothing
    // about the loss.
    extra->setValueRaw(special.get(), 300);
    EXPECT_EQ(special->extra, 44);
    EXPECT_EQ(extra->getValue(special.get()), 44);
    // -1 comes back as -1 and not as 255, so widening the field keeps the sign.
    extra->setValueRaw(special.get(), -1);
    EXPECT_EQ(extra->getValue(special.get()), -1);
}

TEST_F(AttributeDefinitionTest, CopyValueCopiesEveryScalarKind)
{
    SmartPtr<Node> source = test.newNode();
    // The six fields get values that a fresh node does not hold, so a kind that failed to copy
    // would show.
    source->count = 33;
    source->big = -7;
    source->gain = 2.0f;
    source->level = 0.75;
    source->enabled = false;
    source->label = "copied";
    source->setObjectId(12);
    // The target comes first and the source second. Scalar kinds copy with null for the last two
    // arguments.
    for (AttributeDefinition* definition : nodeClass()->getAttributes())
        definition->copyValue(node.get(), source.get(), nullptr, nullptr);
    EXPECT_EQ(node->count, 33);
    EXPECT_EQ(node->big, -7);
    EXPECT_EQ(node->gain, 2.0f);
    EXPECT_EQ(node->level, 0.75);
    EXPECT_FALSE(node->enabled);
    EXPECT_EQ(text(node->label), "copied");
    // The object id is one of the class's attributes, so copying them all copies the id as well.
    EXPECT_EQ(node->getObjectId(), 12);
    EXPECT_NO_THROW(node->checkInvariants());
}

TEST_F(AttributeDefinitionTest, HandlesForwardToTheirDefinitions)
{
    SmartPtr<Attribute> count = node->getAttributeByName("count");
    // Only the end is compared, so anything className puts before Int32Attribute does not matter.
    EXPECT_TRUE(text(count->toString()).ends_with("Int32Attribute[value=5]")) << text(count->toString());
    // The lookup is declared to return the general handle; this checks that the object behind it
    // is the typed handle of the right kind.
    auto* typed = dynamic_cast<Int32Attribute*>(count.get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(boxText(typed->getMinimum()), "2");
    EXPECT_EQ(boxText(typed->getMaximum()), "99");
    EXPECT_TRUE(typed->hasDefaultValue());
    EXPECT_TRUE(typed->isDefaultValue());
    typed->setValueThroughObject(6);
    EXPECT_EQ(typed->getValue(), 6);
    EXPECT_FALSE(typed->isBuiltIn());
    EXPECT_TRUE(typed->isChangeable());
    // Two lookups count as the same property because the definition and the owner match, whether
    // or not they return the same handle. The special node's count already differs in its owner.
    EXPECT_TRUE(typed->isSameProperty(node->getAttributeByName("count").get()));
    EXPECT_FALSE(typed->isSameProperty(special->getAttributeByName("count").get()));

    struct Case
    {
        const char* name;
        const char* text;
    };
    // An int64 zero prints as 0 and a double zero as 0.0, so the text also shows that each kind
    // makes its own type of box.
    const Case cases[] = {{"big", "Int64Attribute[value=0]"},
                          {"gain", "FloatAttribute[value=1.5]"},
                          {"level", "DoubleAttribute[value=0.0]"},
                          {"enabled", "BoolAttribute[value=true]"}};
    for (const Case& c : cases)
        EXPECT_TRUE(text(node->getAttributeByName(c.name)->toString()).ends_with(c.text)) << c.name;

    SmartPtr<Attribute> enabledHandle = node->getAttributeByName("enabled");
    auto* enabled = dynamic_cast<BoolAttribute*>(enabledHandle.get());
    ASSERT_NE(enabled, nullptr);
    SmartPtr<base::core::Object> box = enabled->getBoxedValue();
    // Compares addresses, not values: true must come back as the one shared object, so an equal
    // but separate box would fail.
    EXPECT_EQ(box.get(), base::core::BoolObject::trueObject().get());
}

} // namespace
} // namespace olvest::core

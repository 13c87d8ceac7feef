/*
 * Tests enumeration definitions and the attributes that hold enumeration values, using the studio
 * test schema. Each test gets its own fixture, whose studio supplies the schema and one track.
 * Values are looked up through the enumeration definition, while changes go through an attribute
 * definition that is handed the track and are then checked in the track's field. A field holds a
 * pointer to a shared value object such as studio::bell, so the tests compare addresses rather
 * than names or ids.
 */
#include "olvest/core/attributes/EnumAttributeDefinition.h"

#include "olvest/core/attributes/AttributeKinds.h"
#include "olvest/core/errors/IllegalArgumentException.h"
#include "olvest/core/operations/OperationDefinition.h"
#include "olvest/core/operations/ParameterField.h"
#include "olvest/core/testing/StudioTestModule.h"
#include "olvest/core/testing/TestModule.h"
#include "olvest/core/types/PrimitiveTypes.h"

#include <gtest/gtest.h>

namespace olvest::core {
namespace {

using base::core::SmartPtr;
using test::illegalState;

using test::text;

class EnumTest : public ::testing::Test
{
protected:
    // The cast is unchecked, so name must be that of an enumeration attribute of the track class.
    EnumAttributeDefinition* attribute(const char* name) const
    {
        return static_cast<EnumAttributeDefinition*>(studio.module->track->findAttributeByName(name));
    }

    studio::Studio studio;
    // This and track are initialised from studio, so studio has to stay declared before both.
    EnumDefinition& filterType = *studio.module->filterType;
    SmartPtr<studio::Track> track = studio.track("t");
};

TEST_F(EnumTest, ValuesAreFoundByTheirIdsNotTheirPositions)
{
    EXPECT_EQ(text(filterType.getQualifiedName()), "studio.filter_type");
    EXPECT_EQ(text(studio::bypass.getQualifiedEnumName()), text(filterType.getQualifiedName()));
    EXPECT_EQ(filterType.getValueCount(), 4);
    EXPECT_EQ(filterType.getValueAt(0)->getEnumValue(), &studio::bypass);
    // Position and id are unrelated: the value at position 0 has id 13.
    EXPECT_EQ(filterType.getValueAt(0)->getValueId(), 13);
    EXPECT_EQ(filterType.findValueById(4)->getEnumValue(), &studio::highpass);
    // 1 and 0 are valid positions but no value's id, so a lookup that mixed up the two would fail
    // here.
    EXPECT_EQ(filterType.findValueById(1), nullptr);
    EXPECT_EQ(filterType.findValueById(0), nullptr);
    EXPECT_EQ(filterType.findValueByName("bell")->getValueId(), 8);
    EXPECT_EQ(filterType.findValueByName("notch"), nullptr);
    // Four values occupy positions 0 to 3; one step past either end answers null instead of
    // throwing.
    EXPECT_EQ(filterType.getValueAt(4), nullptr);
    EXPECT_EQ(filterType.getValueAt(-1), nullptr);
    EXPECT_EQ(studio.model->findEnumByQualifiedName("studio.filter_type"), &filterType);
    EXPECT_EQ(studio.module->findEnumById(210), &filterType);
    EXPECT_EQ(text(studio::bell.toString()), "bell");
    EXPECT_EQ(filterType.getValueAt(1)->getModule(), studio.module.get());
}

// The type system has no enumeration type: an enumeration, its values and its attributes answer
// no type, and an operation that takes an enumeration still describes itself; with a parameter of
// no type it is assignable to nothing.
TEST_F(EnumTest, EnumerationsAnswerNoType)
{
    EXPECT_EQ(filterType.getType(), nullptr);
    EXPECT_EQ(filterType.getValueType(), nullptr);
    EXPECT_EQ(filterType.getValueAt(0)->getType(), nullptr);
    EXPECT_EQ(attribute("filter")->getType(), nullptr);

    SmartPtr<OperationDefinition> operation(new OperationDefinition(
        {.name = "set_filter", .id = 900, .declaringClass = studio.module->track.get(), .reducible = false}));
    operation->addParameter(new TypedParameter("filter", &filterType));
    operation->addParameter(new PrimitiveParameter<Int32Type>("slot"));
    SmartPtr<Type> type = operation->getType();
    // The parameter without a type prints as "null" and the int32 one follows with no separator,
    // hence "nullint32".
    EXPECT_EQ(text(type->toString()), "(nullint32) => void");
    EXPECT_FALSE(type->isAssignableTo(type.get()));
}

TEST_F(EnumTest, ResetStoresTheDefaultElseTheFirstValueInSchemaOrder)
{
    // Both fields start at bell, which is neither expected result, so a reset that did nothing
    // would be noticed.
    track->filter = &studio::bell;
    track->mode = &studio::bell;
    attribute("filter")->resetToDefault(track.get());
    attribute("mode")->resetToDefault(track.get());
    EXPECT_EQ(track->filter, &studio::lowpass);
    // The fallback goes by position, not by smallest id: bypass is first with id 13, although
    // highpass has id 4.
    EXPECT_EQ(track->mode, &studio::bypass);
    EXPECT_TRUE(attribute("filter")->isDefaultValue(track.get()));
    EXPECT_FALSE(attribute("mode")->hasDefaultValue());
    EXPECT_TRUE(attribute("mode")->isRequired());
    EXPECT_FALSE(attribute("filter")->isRequired());
}

TEST_F(EnumTest, UnknownValueIdsFromAStreamAreRefusedAndLeaveTheValue)
{
    // A stream carries the value id; the reader stores the value it names.
    EnumAttributeDefinition* filter = attribute("filter");
    // Id 8 is bell, which gives the field a known value before the refused read.
    filter->setValueFromStream(track.get(), filter->valueForId(8));
    EXPECT_EQ(track->filter, &studio::bell);
    try {
        // Id 3 names no value, so control must leave through the exception; ADD_FAILURE reports a
        // call that returns normally.
        filter->setValueFromStream(track.get(), filter->valueForId(3));
        ADD_FAILURE();
    } catch (const UnknownEnumValueException& failure) {
        EXPECT_EQ(text(failure.getMessage()), "Unknown enum value");
        EXPECT_EQ(failure.getValueId(), 3);
        EXPECT_EQ(failure.getPropertyDefinition(), attribute("filter"));
    }
    EXPECT_EQ(track->filter, &studio::bell);
}

TEST_F(EnumTest, ValuesChangeThroughTheGeneratedSettersOnly)
{
    // The recorder must exist before the first change. The expected record gives the old and the
    // new value, which also shows that a new track starts at lowpass.
    test::RecordingChangeRecorder recorder;
    attribute("filter")->setValue(track.get(), &studio::highpass);
    EXPECT_EQ(recorder.records, std::vector<std::string>{"filter lowpass -> highpass"});
    EXPECT_EQ(track->filter, &studio::highpass);

    attribute("filter")->setValueThroughObject(track.get(), &studio::bypass);
    EXPECT_EQ(track->filter, &studio::bypass);
    // Still one record: setValueThroughObject stored bypass without recording it, unlike setValue
    // above.
    EXPECT_EQ(recorder.records.size(), 1u);

    // A value of no enumeration of this attribute, or none at all, is refused.
    class Stray : public EnumValue
    {
    public:
        // Stray repeats the name and id of studio::bypass, so neither can be the ground for
        // refusing it; it differs in the enumeration it names.
        Stray() : EnumValue("bypass", 13) {}
        base::core::String getQualifiedEnumName() const override { return "other.kind"; }
        std::int32_t getEnumId() const override { return 999; }
    } stray;
    EXPECT_THROW(attribute("filter")->setValueThroughObject(track.get(), &stray), IllegalArgumentException);
    EXPECT_THROW(attribute("filter")->setValue(track.get(), nullptr), IllegalArgumentException);
    EXPECT_EQ(track->filter, &studio::bypass);

    // A box cannot set an enumeration; a definition without apply cannot change its value.
    SmartPtr<Attribute> handle = track->getAttributeByName("filter");
    // bell is a valid value for filter, so the refusal concerns the boxed route and not the value.
    EXPECT_EQ(illegalState([&] { handle->setBoxedValue(&studio::bell); }),
              "Illegal state: The value of the filter attribute cannot be changed");
    EXPECT_EQ(illegalState([&] { attribute("mode")->setValueThroughObject(track.get(), &studio::bell); }),
              "Illegal state: The value of the mode attribute cannot be changed");
    EXPECT_EQ(track->filter, &studio::bypass);
    EXPECT_TRUE(text(handle->toString()).ends_with("[value=bypass]"));
    // The value object serves as its own box, so the same address comes back.
    EXPECT_EQ(handle->getBoxedValue().get(), &studio::bypass);
}

TEST_F(EnumTest, CopyingKeepsTheValueObject)
{
    track->filter = &studio::bell;
    SmartPtr<studio::Track> other = studio.track("o");
    // The target comes before the source. TypedAttributeDefinition::copyValue ignores the last two
    // arguments, so null clone information is enough for a plain value.
    attribute("filter")->copyValue(other.get(), track.get(), nullptr, track.get());
    EXPECT_EQ(other->filter, &studio::bell);
    // Counted while both tracks hold bell. The inner block destroys the box before the second
    // count, so a difference would mean that boxing kept or dropped a reference.
    std::int32_t count = studio::bell.referenceCount();
    {
        SmartPtr<base::core::Object> box = attribute("filter")->getBoxedValue(track.get());
    }
    EXPECT_EQ(studio::bell.referenceCount(), count);
    EXPECT_GE(count, 1);
}

} // namespace
} // namespace olvest::core

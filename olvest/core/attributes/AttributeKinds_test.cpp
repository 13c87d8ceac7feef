/*
 * Runs each attribute kind through visitAttribute with generic lambdas, on objects that carry one
 * attribute per kind. The first test sets values through the recording setValue and checks that
 * the recorder sees each typed change while the object still holds its old value. The second
 * copies values from one object to another over a tape, as a stream would. Both rely on sample
 * differing from what a new object holds, and on everyKind giving the same order on each call,
 * since tape entries carry no names.
 */
#include "olvest/core/attributes/AttributeKinds.h"

#include "olvest/core/testing/TestModule.h"

#include <gtest/gtest.h>

#include <any>
#include <type_traits>
#include <vector>

namespace olvest::core {
namespace {

using base::core::SmartPtr;

// Inside a visitor, decltype of a const auto& parameter is a const reference, which has no nested
// Kind until both qualifiers are stripped.
template <class Definition> using KindOf = typename std::remove_cvref_t<Definition>::Kind;

// A value of each kind that a new every_kind object does not hold.
template <class Kind> typename Kind::Value sample()
{
    using Value = typename Kind::Value;
    // The numbers share one literal: 7.5 becomes 7 in the integer kinds and stays exactly 7.5 in
    // float and double, so comparing with == is reliable. The array case needs parentheses,
    // because Value{3} would be a single element of value 3 for the number arrays.
    if constexpr (std::is_same_v<Kind, BoolKind>)
        return true;
    else if constexpr (std::is_same_v<Kind, StringKind>)
        return base::core::String("seven");
    else if constexpr (std::is_same_v<Kind, UUIDKind>)
        return base::core::UUID::parse("00112233-4455-6677-8899-aabbccddeeff");
    else if constexpr (std::is_same_v<Kind, EnumKind>)
        return &test::blue;
    else if constexpr (std::is_arithmetic_v<Value>)
        return static_cast<Value>(7.5);
    else
        return Value(3); // an array of three default elements
}

// The attributes of every_kind, one of each kind in MemberKind order (the id attribute left out).
std::vector<AttributeDefinition*> everyKind(const test::TestModel& model)
{
    std::vector<AttributeDefinition*> attributes;
    for (AttributeDefinition* attribute : model.module->everyKindClass->getAttributes()) {
        if (!attribute->isBuiltIn())
            attributes.push_back(attribute);
    }
    return attributes;
}

// Checks, for each change, that it arrives typed by its kind before the value is stored.
class TypedRecorder : public ChangeRecorder
{
public:
    TypedRecorder()
    {
        // The finder lambda captures nothing and reaches the recorder through the static current,
        // so only one recorder can be in use at a time: a second would replace it, and the
        // destructor of either clears the finder for both.
        current = this;
        setFinder([](ModelObject*) -> ChangeRecorder* { return current; });
    }
    // Without this the finder would go on handing out a pointer to a destroyed recorder.
    ~TypedRecorder() override { setFinder(nullptr); }

    void recordAttributeChange(const AttributeChange& change) override
    {
        visitAttribute(change, [&](const auto& definition, const auto& value) {
            using Kind = KindOf<decltype(definition)>;
            kinds.push_back(Kind::kind);
            EXPECT_TRUE(value == sample<Kind>()) << definition.getName().toUtf8();
            // The object must still answer its old value here; equality with the sample would mean
            // that setValue stored first.
            EXPECT_FALSE(definition.getValue(change.getObject()) == sample<Kind>())
                << definition.getName().toUtf8() << " stored before it was recorded";
        });
    }
    void recordPointerChange(ModelObject*, const OneToOneRelationshipDefinition&, ModelObject*) override {}
    void recordInvocation(ModelObject*, const OperationDefinition&, const Arguments&) override {}

    std::vector<MemberKind> kinds;

private:
    static inline TypedRecorder* current = nullptr;
};

TEST(AttributeKinds, EveryKindIsRecordedThroughOneEntryWithItsTypedValue)
{
    test::TestModel model;
    SmartPtr<test::EveryKind> object = model.newEveryKind();
    // Declared after the object and the model, so it is destroyed before them and no finder is
    // left while they are torn down.
    TypedRecorder recorder;
    std::vector<MemberKind> expected;
    for (AttributeDefinition* attribute : everyKind(model)) {
        expected.push_back(attribute->getMemberKind());
        visitAttribute(*attribute, [&](const auto& definition) {
            definition.setValue(object.get(), sample<KindOf<decltype(definition)>>());
        });
    }
    // One per entry of AttributeKindList; an empty or short attribute list would otherwise let the
    // loops pass without testing every kind.
    ASSERT_EQ(expected.size(), 16u);
    // Comparing whole vectors also catches a change recorded twice, skipped or out of order.
    EXPECT_EQ(recorder.kinds, expected);
    // Recording alone is not enough: each value, arrays included, must also have reached the
    // object.
    for (AttributeDefinition* attribute : everyKind(model)) {
        visitAttribute(*attribute, [&](const auto& definition) {
            EXPECT_TRUE(definition.getValue(object.get()) == sample<KindOf<decltype(definition)>>())
                << definition.getName().toUtf8();
        });
    }
}

// The shape of an object writer and reader: one generic step per operation over every kind, with
// the enumeration's wire form (its value id) as the one step of its own. The tape stands for a
// stream with one overload per value type.
TEST(AttributeKinds, AWriterAndAReaderReachEveryKindThroughOneVisit)
{
    test::TestModel model;
    SmartPtr<test::EveryKind> source = model.newEveryKind();
    SmartPtr<test::EveryKind> target = model.newEveryKind();
    for (AttributeDefinition* attribute : everyKind(model)) {
        visitAttribute(*attribute, [&](const auto& definition) {
            // The raw setter only fills the source; recording plays no part in this test.
            definition.setValueRaw(source.get(), sample<KindOf<decltype(definition)>>());
        });
    }

    std::vector<std::any> tape;
    for (AttributeDefinition* attribute : everyKind(model)) {
        visitAttribute(*attribute, [&](const auto& definition) {
            using Kind = KindOf<decltype(definition)>;
            // std::any_cast demands the exact stored type, so the value is put on the tape as
            // Kind::Value and an enumeration as its id, which is read back as std::int32_t.
            if constexpr (std::is_same_v<Kind, EnumKind>)
                tape.emplace_back(definition.getValue(source.get())->getValueId());
            else
                tape.emplace_back(typename Kind::Value(definition.getValue(source.get())));
        });
    }
    std::size_t next = 0;
    for (AttributeDefinition* attribute : everyKind(model)) {
        visitAttribute(*attribute, [&](const auto& definition) {
            using Kind = KindOf<decltype(definition)>;
            // Each branch advances next once, keeping tape and attributes in step; at throws if
            // the tape runs short.
            if constexpr (std::is_same_v<Kind, EnumKind>)
                definition.setValueFromStream(
                    target.get(), definition.valueForId(std::any_cast<std::int32_t>(tape.at(next++))));
            else
                definition.setValueFromStream(target.get(),
                                              std::any_cast<typename Kind::Value>(tape.at(next++)));
        });
    }

    ASSERT_EQ(next, 16u);
    for (AttributeDefinition* attribute : everyKind(model)) {
        visitAttribute(*attribute, [&](const auto& definition) {
            // For the enumeration this compares pointers, so valueForId must have turned the id
            // back into the very same value object.
            EXPECT_TRUE(definition.getValue(target.get()) == definition.getValue(source.get()))
                << definition.getName().toUtf8();
        });
    }
}

} // namespace
} // namespace olvest::core

// Value types and values as the engine completes them (posts to the node of the object that holds
// them, the lookup of an indexed item), the recorded setters of read-only members, and the
// generated facts of slicing and the presets.

#include "EngineTestModel.h"
#include "HookBench.h"

#include "kavel_core/BrowsingSessionStatePreset.h"
#include "kavel_core/DecimalValueAtom.h"
#include "kavel_core/DecimalValueType.h"
#include "kavel_core/IndexedValueItem.h"
#include "kavel_core/IndexedValueType.h"
#include "kavel_core/KavelCoreModule.h"
#include "kavel_core/NumericDomain.h"
#include "kavel_core/RenderingTask.h"
#include "kavel_core/SliceOperation.h"
#include "kavel_core/SliceSettings.h"
#include "kavel_core/TempoValueType.h"
#include "kavel_core/TimeSignatureEvent.h"
#include "kavel_core/TimeSignatureValue.h"
#include "kavel_core/TrackAudioDestinationPreset.h"
#include "kavel_core/ValueOriginMode.h"

#include "engine/mirror/EngineMessages.h"
#include "engine/mirror/messages/kavel_core/DecimalValueTypeLine.h"
#include "engine/mirror/messages/kavel_core/TimeSignatureValueLine.h"
#include "olvest/core/members/PropertyException.h"
#include "olvest/core/testing/TestModule.h"
#include "olvest/io/ObjectData.h"
#include "olvest/io/ObjectOptions.h"
#include "olvest/io/SerializationFormat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace model::test {
namespace {

namespace messages = kvl::core::messages;
using base::core::SmartPtr;
using olvest::core::ModelObject;
using olvest::core::test::illegalState;

// The caller names both T and the class definition, and nothing checks that they agree. T may be a
// base of what the definition creates: the tempo pass below makes a TempoValueType and holds it as
// a DecimalValueType.
template <class T> SmartPtr<T> make(const olvest::core::ClassDefinition* clazz)
{
    SmartPtr<ModelObject> object = clazz->createInstance();
    object->bindRelationships();
    return SmartPtr<T>(static_cast<T*>(object.get()));
}

// A decimal value atom that holds `type` through its "value_type", as a read leaves them.
void hold(kvl::core::DecimalValueAtom& atom, ModelObject& type)
{
    // Two separate steps make the link: the atom's member points at the type, and the type learns
    // which relationship contains it. The second is the way from a value to its holder, and so to
    // the node that gets the messages.
    const auto* member = static_cast<const olvest::core::OneToOneRelationshipDefinition*>(
        atom.getDefinition()->findMemberByName("value_type"));
    member->setTargetRaw(&atom, &type);
    type.setContainingRelationship(atom.getRelationshipByName("value_type").get());
}

// One member of the type: how to set it, and the message that must follow. The same table serves
// both passes of the test, so a case must not refer to a particular atom or type.
struct ValueTypeCase
{
    const char* name;
    std::function<void(kvl::core::DecimalValueType&)> apply; // through the definition, as received
    Row expected;                                            // the atom filled in by the test
};

// Each of the six members posts its message to the holder's node, also when the value stays.
TEST(DecimalValueType, postsEveryValueTheApplicationSendsToTheHoldersNode)
{
    // The setters go through the definitions of the decimal class in both passes. They also work
    // on a tempo type, which inherits these members.
    const auto& types = core().decimalValueTypeClass;
    auto& domains = kvl::core::NumericDomain::values;
    auto& origins = kvl::core::ValueOriginMode::values;
    // The rows name only the message id and its arguments, since the atom that receives them does
    // not exist yet. A domain or an origin travels as its value id, not as a pointer or a position
    // in `values`.
    const ValueTypeCase cases[] = {
        {"min",
         [&](auto& t) { types->min->setValueThroughObject(&t, 0.25); },
         {.id = 3, .arguments = {0.25}}},
        {"max", [&](auto& t) { types->max->setValueThroughObject(&t, 2.0); }, {.id = 4, .arguments = {2.0}}},
        {"default",
         [&](auto& t) { types->defaultValue->setValueThroughObject(&t, 1.5); },
         {.id = 8, .arguments = {1.5}}},
        {"domain",
         [&](auto& t) { types->domain->setValueThroughObject(&t, &domains[1]); },
         {.id = 5, .arguments = {domains[1].getValueId()}}},
        {"engine domain",
         [&](auto& t) { types->engineDomain->setValueThroughObject(&t, &domains[2]); },
         {.id = 6, .arguments = {domains[2].getValueId()}}},
        {"value origin",
         [&](auto& t) { types->valueOrigin->setValueThroughObject(&t, &origins[1]); },
         {.id = 7, .arguments = {origins[1].getValueId()}}},
    };
    // Each pass has its own bench, atom and type, so the tempo pass starts from default values and
    // not from what the decimal pass stored.
    for (bool tempo : {false, true}) {
        HookBench bench;
        auto atom = bench.make<kvl::core::DecimalValueAtom>();
        auto type = make<kvl::core::DecimalValueType>(tempo ? core().tempoValueTypeClass.get()
                                                            : core().decimalValueTypeClass.get());
        // Without this check, a wrong class definition could make the second pass repeat the first
        // and still succeed.
        ASSERT_EQ(dynamic_cast<kvl::core::TempoValueType*>(type.get()) != nullptr, tempo);
        hold(*atom, *type);
        bench.giveNode(*atom);
        for (const ValueTypeCase& c : cases) {
            Row expected = c.expected;
            // The receiver is the atom, not the type whose member was set: the value type has no
            // node of its own here, and its holder's node takes the message.
            expected.object = atom.get();
            expected.command = kvl::mirror::EngineCommand::Type::message;
            c.apply(*type);
            c.apply(*type); // the same value again still posts
            EXPECT_EQ(bench.commit(), (std::vector<Row>{expected, expected})) << c.name << " tempo " << tempo;
        }
        EXPECT_EQ(type->getMin(), 0.25);
        EXPECT_EQ(type->getEngineDomain(), &domains[2]);
        // A NaN is not stored, and what is stored goes out.
        type->applyMin(std::numeric_limits<double>::quiet_NaN());
        // The minimum is still 0.25 from the first case. The NaN leaves it alone, but the hook
        // posts all the same, so the node receives 0.25 once more and no NaN reaches it.
        EXPECT_EQ(bench.commit(),
                  (std::vector<Row>{HookBench::message(
                      *atom, kvl::core::line::decimal_value_type::message::minimum, {0.25})}));
    }
}

// Two ways to be without a receiver: `loose` has no holder at all, while `held` has an atom that
// was never given a node. In both, the value must still be stored although no message leaves.
TEST(DecimalValueType, aTypeWhoseHolderHasNoNodePostsNothing)
{
    HookBench bench;
    auto loose = make<kvl::core::DecimalValueType>(core().decimalValueTypeClass.get());
    loose->applyMin(1.0);
    auto atom = bench.make<kvl::core::DecimalValueAtom>();
    auto held = make<kvl::core::DecimalValueType>(core().decimalValueTypeClass.get());
    hold(*atom, *held);
    held->applyMax(3.0);
    held->applyValueOrigin(&kvl::core::ValueOriginMode::values[1]);
    // One commit covers all three calls above, so a single stray message from any of them fails
    // the test.
    EXPECT_TRUE(bench.commit().empty());
    EXPECT_EQ(loose->getMin(), 1.0);
    EXPECT_EQ(held->getMax(), 3.0);
}

// The ids 3, 7, 3 take the indices 0, 1 and 2. Looking up 3 gives 0 and not 2, so the search runs
// from the front and ends at the first match; -1 stands for an id that is not there, also when the
// list is empty.
TEST(IndexedValueType, findsTheFirstItemWithAnId)
{
    auto type = make<kvl::core::IndexedValueType>(core().indexedValueTypeClass.get());
    EXPECT_EQ(type->indexOfValue(0), -1) << "no items";
    for (std::int32_t id : {3, 7, 3}) {
        auto item = make<kvl::core::IndexedValueItem>(core().indexedValueItemClass.get());
        item->applyId(id);
        type->insertItem(item.get(), type->itemsCount());
    }
    EXPECT_EQ(type->indexOfValue(7), 1);
    EXPECT_EQ(type->indexOfValue(3), 0) << "the first of two equal ids";
    EXPECT_EQ(type->indexOfValue(5), -1);
}

// A time signature event that holds a time signature value, with a node.
struct HeldTimeSignature
{
    // The value is placed in the event before the event gets its node, so the messages a test sees
    // come from its own changes and not from the setup.
    HeldTimeSignature()
    {
        event = bench.make<kvl::core::TimeSignatureEvent>();
        value = make<kvl::core::TimeSignatureValue>(core().timeSignatureValueClass.get());
        event->setValue(value.get());
        bench.giveNode(*event);
    }
    // Builds the rows for one change: numerator, denominator, tick rate, each addressed to the
    // event that holds the value. The order counts, because the tests compare whole vectors.
    std::vector<Row> posted(std::int32_t numerator, std::int32_t denominator, std::int32_t tickRate) const
    {
        return {
            HookBench::message(*event, kvl::core::line::time_signature_value::message::numerator,
                               {numerator}),
            HookBench::message(*event, kvl::core::line::time_signature_value::message::denominator,
                               {denominator}),
            HookBench::message(*event, kvl::core::line::time_signature_value::message::tickRate, {tickRate})};
    }

    // Declared first so that it is destroyed last, after the event and the value have been
    // released.
    HookBench bench;
    SmartPtr<kvl::core::TimeSignatureEvent> event;
    SmartPtr<kvl::core::TimeSignatureValue> value;
};

// Whichever of the three changes, all three go to the holder's node, in order, also unchanged.
TEST(TimeSignatureValue, postsAllThreeToItsHolderAfterAnyChange)
{
    HeldTimeSignature held;
    const auto& values = core().timeSignatureValueClass;
    values->numerator->setValueThroughObject(held.value.get(), 3);
    values->tickRate->setValueThroughObject(held.value.get(), 24);
    // Two changes with three messages each make six. Only the number is checked here; the next
    // commit compares the contents.
    EXPECT_EQ(held.bench.commit().size(), 6u);
    // The 3 and the 24 in the expected rows were stored by the two calls above, which shows that
    // the unchanged fields are sent with their current values.
    values->denominator->setValueThroughObject(held.value.get(), 8);
    EXPECT_EQ(held.bench.commit(), held.posted(3, 8, 24)) << "only the denominator changed";
    values->denominator->setValueThroughObject(held.value.get(), 8);
    EXPECT_EQ(held.bench.commit(), held.posted(3, 8, 24)) << "nothing changed";
}

TEST(TimeSignatureValue, postsNothingWithoutAnEngineHolderWithANode)
{
    // Three values that cannot reach a node: one without a holder, one whose event has no node,
    // and one inside an object that is not an engine object. Each still has to store what it is
    // given.
    HookBench bench;
    auto loose = make<kvl::core::TimeSignatureValue>(core().timeSignatureValueClass.get());
    loose->applyNumerator(5);
    auto event = bench.make<kvl::core::TimeSignatureEvent>();
    auto unnoded = make<kvl::core::TimeSignatureValue>(core().timeSignatureValueClass.get());
    event->setValue(unnoded.get());
    unnoded->applyNumerator(5);
    // Held by a plain model object (no engine object): nothing, whatever that object is.
    auto slicing = make<kvl::core::SliceOperation>(core().sliceOperationClass.get());
    auto stray = make<kvl::core::TimeSignatureValue>(core().timeSignatureValueClass.get());
    // Only the value's side of the link is set; the operation itself does not take the value as
    // its target. This is enough for getParent, which the next assertion confirms. Without that
    // check the value might simply have no holder, and the test would repeat the first situation.
    stray->setContainingRelationship(slicing->getRelationshipByName("slice_settings").get());
    ASSERT_EQ(stray->getParent(), slicing.get());
    stray->applyDenominator(2);
    EXPECT_TRUE(bench.commit().empty());
    EXPECT_EQ(loose->getNumerator(), 5);
    EXPECT_EQ(stray->getDenominator(), 2);
}

// The three 16-bit fields are signed and take their whole range; a value beyond it is refused
// rather than cut to its low bits.
TEST(TimeSignatureValue, sixteenBitFieldsKeepTheirRangeAndRefuseWiderValues)
{
    HeldTimeSignature held;
    const auto& values = core().timeSignatureValueClass;
    // The limits are tried in this order so that each member ends at 32767, the value that the
    // checks after the refusal expect to find.
    for (const auto* member : {values->numerator.get(), values->denominator.get(), values->tickRate.get()}) {
        for (std::int32_t v : {-32768, 32767}) {
            member->setValueThroughObject(held.value.get(), v);
            EXPECT_EQ(member->getValue(held.value.get()), v);
        }
        // 70000 does not fit in 16 bits. Its low 16 bits would read as 4464 (70000 - 65536), a
        // plausible number that nobody sent, so the setter has to throw and leave the stored 32767
        // as it was.
        EXPECT_THROW(member->setValueThroughObject(held.value.get(), 70000),
                     olvest::core::ValueOutOfRangeException);
        EXPECT_EQ(member->getValue(held.value.get()), 32767);
        // The 4 is well within range, so this refusal is about the way in and not the value:
        // setValue is refused for these members, while setValueThroughObject is accepted. rfind
        // with position 0 matches only at the start of the text, which makes it a check of the
        // prefix.
        EXPECT_EQ(illegalState([&] {
                      member->setValue(held.value.get(), 4);
                  }).rfind("Illegal state: The value of", 0),
                  0u)
            << "read only here";
    }
    // The numerator was the first member tried, so this also shows that the writes to the other
    // two did not disturb it.
    EXPECT_EQ(held.value->getNumerator(), 32767);
}

// The recorded setters of read-only members: the definition refuses the engine's change, the
// setter records it (and stores it, but for an array).
TEST(RecordedSetters, recordPastTheDefinitionsRefusal)
{
    // The recorder has to exist before the first change, as the test checks both that refused
    // changes leave no record and that the setters do leave one.
    olvest::core::test::RecordingChangeRecorder recorder;
    auto slicing = make<kvl::core::SliceOperation>(core().sliceOperationClass.get());
    auto task = make<kvl::core::RenderingTask>(core().renderingTaskClass.get());
    auto signature = make<kvl::core::TimeSignatureValue>(core().timeSignatureValueClass.get());
    // illegalState returns the text of the refusal, so a text that is not empty means the
    // definition turned the change down.
    EXPECT_NE(illegalState([&] { core().sliceOperationClass->canSlice->setValue(slicing.get(), true); }), "");
    EXPECT_NE(
        illegalState([&] { core().timeSignatureValueClass->subNumerators->setValue(signature.get(), {2}); }),
        "");
    EXPECT_TRUE(recorder.records.empty());

    slicing->setCanSlice(true);
    task->setIsCurrentlyRendering(true);
    signature->setSubNumerators({2, 2, 3});
    EXPECT_TRUE(slicing->getCanSlice());
    EXPECT_TRUE(task->getIsCurrentlyRendering());
    EXPECT_TRUE(signature->getSubNumerators().empty()) << "an array is recorded, not stored";
    // Arrays are recorded by their lengths alone. The old length is 0 because nothing had been
    // stored in the signature before.
    EXPECT_EQ(recorder.records,
              (std::vector<std::string>{"can_slice false -> true", "is_currently_rendering false -> true",
                                        "sub_numerators 0 items -> 3 items"}));
    // `definitions` runs parallel to `records`: index 1 is the second change, the one made on the
    // rendering task.
    EXPECT_EQ(recorder.definitions[1], core().renderingTaskClass->isCurrentlyRendering.get());
    EXPECT_FALSE(core().renderingTaskClass->isCurrentlyRendering->isReducible()) << "sent as its own request";

    // The application's sub-numerators: stored when the length or a byte differs.
    const auto* subNumerators = core().timeSignatureValueClass->subNumerators.get();
    subNumerators->setValueThroughObject(signature.get(), {2, 2, 3});
    // The second array has the same length as the first and differs in its middle byte only. A
    // comparison of lengths alone would keep {2, 2, 3}.
    subNumerators->setValueThroughObject(signature.get(), {2, 3, 3});
    EXPECT_EQ(signature->getSubNumerators(), (std::vector<std::int8_t>{2, 3, 3}));
}

TEST(SchemaFacts, slicingDefaultsAndRanges)
{
    // Nothing is set on the new object, so these are the defaults that come with its class
    // definition.
    auto settings = make<kvl::core::SliceSettings>(core().sliceSettingsClass.get());
    EXPECT_EQ(settings->getSliceSourceMode()->getName(), base::core::String("bounce_and_slice"));
    EXPECT_EQ(settings->getSliceMode()->getName(), base::core::String("eighth_note"));
    EXPECT_EQ(settings->getSliceMode()->getValueId(), 6);

    auto slicing = make<kvl::core::SliceOperation>(core().sliceOperationClass.get());
    const auto* most = core().sliceOperationClass->maxSlicesToCreate.get();
    most->setValueThroughObject(slicing.get(), 127);
    EXPECT_EQ(slicing->getMaxSlicesToCreate(), 127) << "127 fits the signed byte";
    // 128 is the first value beyond a signed byte and would wrap to -128 if it were cut. It is
    // refused instead, and the 127 from before stays.
    EXPECT_THROW(most->setValueThroughObject(slicing.get(), 128), olvest::core::ValueOutOfRangeException);
    EXPECT_EQ(slicing->getMaxSlicesToCreate(), 127);
}

// A browsing preset keeps its bytes as read, in order, and refuses every change.
TEST(SchemaFacts, browsingPresetKeepsItsBytesAndRefusesChanges)
{
    const auto* clazz = core().browsingSessionStatePresetClass.get();
    // The empty array checks that having no bytes survives the round trip. The other one holds
    // both limits of a signed byte, a negative value and a zero in the middle, which would show up
    // if bytes were widened wrongly or the data ended at a zero.
    for (const std::vector<std::int8_t>& bytes :
         {std::vector<std::int8_t>{}, std::vector<std::int8_t>{5, -1, 0, 127, -128}}) {
        auto preset = make<kvl::core::BrowsingSessionStatePreset>(clazz);
        // The raw setter is the way to fill the preset here, because both ordinary setters refuse,
        // as the end of the loop shows.
        clazz->browsingSessionState->setValueRaw(preset.get(), bytes);
        std::vector<std::uint8_t> data;
        // Writing and reading both use the options for all properties, so that neither side leaves
        // the bytes out.
        olvest::core::writeObjectToData(preset.get(), data,
                                        olvest::core::CompactBinarySerializationFormat::instance(),
                                        olvest::core::allPropertiesWriteOptions());
        SmartPtr<ModelObject> read = olvest::core::readObjectFromData(
            *clazz, data,
            SmartPtr<const olvest::core::ReadOptions>(&olvest::core::allPropertiesReadOptions()));
        auto* copy = dynamic_cast<kvl::core::BrowsingSessionStatePreset*>(read.get());
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->getBrowsingSessionState(), bytes);

        EXPECT_NE(illegalState([&] { clazz->browsingSessionState->setValue(copy, {1}); }), "");
        // Unlike the members of the time signature value, this one is also refused when set
        // through the object. The bytes are compared again afterwards, since a refusal must not
        // change them.
        EXPECT_NE(illegalState([&] { clazz->browsingSessionState->setValueThroughObject(copy, {1}); }), "");
        EXPECT_EQ(copy->getBrowsingSessionState(), bytes);
    }
}

TEST(SchemaFacts, aTrackUuidDifferingInItsLastByteReplacesTheStoredOne)
{
    auto preset = make<kvl::core::TrackAudioDestinationPreset>(core().trackAudioDestinationPresetClass.get());
    EXPECT_EQ(preset->getTrackUUID(), base::core::UUID()) << "all zero until set";
    base::core::UUID::Bytes bytes{};
    // The bytes run from 1 upwards, so no two are equal and the value differs from the all-zero
    // default in every position.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i + 1);
    const auto* member = core().trackAudioDestinationPresetClass->trackUUID.get();
    member->setValueThroughObject(preset.get(), base::core::UUID(bytes));
    // Flips the top bit of the last byte only. A comparison that stopped before that byte would
    // take the two values for equal and keep the first.
    bytes.back() ^= 0x80;
    member->setValueThroughObject(preset.get(), base::core::UUID(bytes));
    EXPECT_EQ(preset->getTrackUUID(), base::core::UUID(bytes));
}

} // namespace
} // namespace model::test

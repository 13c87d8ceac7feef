// Generated apply hooks that post their member's engine message: a changed value from the
// application is stored and then posted to the object's node; an unchanged value, or an object
// without a node, posts nothing. Values from the application are checked as a read checks them.

#include "HookBench.h"

#include "kavel_common_atoms/BufferReaderAtom.h"
#include "kavel_common_atoms/ConstantIntegerValueAtom.h"
#include "kavel_common_atoms/InterpolationMode.h"
#include "kavel_common_atoms/MonophonicNoteVoiceAtom.h"
#include "kavel_common_atoms/MultiplexerAtom.h"
#include "kavel_common_atoms/RangedMonophonicVoiceAtom.h"
#include "kavel_common_atoms/VibratoDelaytimeModulationAtom.h"
#include "kavel_core/Track.h"

#include "engine/mirror/messages/KavelCommonAtomsMessages.h"
#include "engine/mirror/messages/KavelCoreMessages.h"
#include "olvest/core/attributes/BoolAttributeDefinition.h"
#include "olvest/core/attributes/EnumAttributeDefinition.h"
#include "olvest/core/attributes/NumericAttributeDefinition.h"
#include "olvest/core/members/PropertyException.h"
#include "olvest/core/testing/TestModule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace model::test {
namespace {

namespace messages = kvl::core::messages;
namespace atomMessages = kvl::common_atoms::messages;
using olvest::core::ModelObject;

// The application's change of attribute `name`: through the definition's setter through the
// object, as an inbound change request applies it.
template <class Definition, class Value>
void applyFromApplication(ModelObject& object, const char* name, Value value)
{
    auto* member = object.getDefinition()->findMemberByName(base::core::String(name));
    ASSERT_NE(member, nullptr) << name;
    static_cast<const Definition*>(member)->setValueThroughObject(&object, value);
}

TEST(EngineMessages, changedValuesArePostedOnceAndOnlyToANode)
{
    HookBench bench;
    auto reader = bench.make<kvl::common_atoms::BufferReaderAtom>();
    auto& modes = kvl::common_atoms::InterpolationMode::values;
    ASSERT_EQ(reader->getInterpolationMode()->getValueId(), 2) << "fir";

    // Without a node the value is stored and nothing is posted.
    applyFromApplication<olvest::core::EnumAttributeDefinition>(*reader, "interpolation_mode", &modes[0]);
    EXPECT_EQ(reader->getInterpolationMode(), &modes[0]);
    EXPECT_TRUE(bench.commit().empty());

    bench.giveNode(*reader);
    applyFromApplication<olvest::core::EnumAttributeDefinition>(*reader, "interpolation_mode", &modes[1]);
    EXPECT_EQ(bench.commit(),
              (std::vector<Row>{HookBench::message(
                  *reader, atomMessages::buffer_reader_atom::interpolationMode, {std::int64_t{1}})}));
    applyFromApplication<olvest::core::EnumAttributeDefinition>(*reader, "interpolation_mode", &modes[1]);
    EXPECT_TRUE(bench.commit().empty()) << "the same value again";

    auto track = bench.make<kvl::core::Track>();
    bench.giveNode(*track);
    for (bool arm : {true, true, false})
        applyFromApplication<olvest::core::BoolAttributeDefinition>(*track, "arm", arm);
    applyFromApplication<olvest::core::BoolAttributeDefinition>(*track, "monitor", true);
    EXPECT_EQ(bench.commit(),
              (std::vector<Row>{HookBench::message(*track, messages::track::arm, {true}),
                                HookBench::message(*track, messages::track::arm, {false}),
                                HookBench::message(*track, messages::track::monitor, {true})}));
}

TEST(EngineMessages, theEngineOwnChangesAreRecordedNotPosted)
{
    olvest::core::test::RecordingChangeRecorder recorder;
    HookBench bench;
    auto voice = bench.make<kvl::common_atoms::MonophonicNoteVoiceAtom>();
    voice->applyKeytrack(true);
    bench.giveNode(*voice);
    applyFromApplication<olvest::core::BoolAttributeDefinition>(*voice, "keytrack", false);
    EXPECT_EQ(bench.commit(), (std::vector<Row>{HookBench::message(
                                  *voice, atomMessages::monophonic_note_voice_atom::keytrack, {false})}));
    voice->setKeytrack(true);
    EXPECT_TRUE(voice->getKeytrack());
    EXPECT_TRUE(bench.commit().empty());
    EXPECT_EQ(recorder.records.size(), 1u);

    // An int32 held in a byte posts as an int64.
    auto ranged = bench.make<kvl::common_atoms::RangedMonophonicVoiceAtom>();
    bench.giveNode(*ranged);
    applyFromApplication<olvest::core::Int32AttributeDefinition>(*ranged, "high_key", 100);
    EXPECT_EQ(bench.commit(),
              (std::vector<Row>{HookBench::message(
                  *ranged, atomMessages::ranged_monophonic_voice_atom::highKey, {std::int64_t{100}})}));
}

// A stored NaN (from a read) gives way to a number; a NaN from the application changes nothing
// and reaches no node.
TEST(EngineMessages, aStoredNaNIsReplacedAndANaNIsNeverPosted)
{
    HookBench bench;
    auto vibrato = bench.make<kvl::common_atoms::VibratoDelaytimeModulationAtom>();
    vibrato->applyTimeRangeInSeconds(0.05);
    bench.giveNode(*vibrato);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    applyFromApplication<olvest::core::DoubleAttributeDefinition>(*vibrato, "time_range_in_seconds", nan);
    EXPECT_EQ(vibrato->getTimeRangeInSeconds(), 0.05);
    EXPECT_TRUE(bench.commit().empty());

    auto* member = static_cast<const olvest::core::DoubleAttributeDefinition*>(
        vibrato->getDefinition()->findMemberByName(base::core::String("time_range_in_seconds")));
    member->setValueRaw(vibrato.get(), nan);
    applyFromApplication<olvest::core::DoubleAttributeDefinition>(*vibrato, "time_range_in_seconds", 0.1);
    EXPECT_EQ(vibrato->getTimeRangeInSeconds(), 0.1);
    EXPECT_EQ(bench.commit(),
              (std::vector<Row>{HookBench::message(
                  *vibrato, atomMessages::vibrato_delaytime_modulation_atom::timeRangeInSeconds, {0.1})}));
}

// An int32 held in 8 or 16 bits takes from the application what a read takes: the rest is refused
// with the read's error and the field keeps its value, never the low bits.
TEST(EngineMessages, narrowFieldsRefuseValuesOutsideTheirLimits)
{
    HookBench bench;
    auto multiplexer = bench.make<kvl::common_atoms::MultiplexerAtom>();
    auto constant = bench.make<kvl::common_atoms::ConstantIntegerValueAtom>();
    struct Case
    {
        ModelObject* object;
        const char* name;
        std::int32_t value;
        bool kept;
    };
    const Case cases[] = {
        {multiplexer.get(), "inputs", 2, true},         {multiplexer.get(), "inputs", 99, true},
        {multiplexer.get(), "inputs", 1, false},        {multiplexer.get(), "inputs", 100, false},
        {multiplexer.get(), "inputs", 300, false},      {constant.get(), "constant_value", 0, true},
        {constant.get(), "constant_value", 1000, true}, {constant.get(), "constant_value", 1001, false},
        {constant.get(), "constant_value", -1, false},  {constant.get(), "constant_value", 66536, false},
    };
    for (const Case& c : cases) {
        auto* member = static_cast<const olvest::core::Int32AttributeDefinition*>(
            c.object->getDefinition()->findMemberByName(base::core::String(c.name)));
        const std::int32_t before = member->getValue(c.object);
        if (c.kept) {
            member->setValueThroughObject(c.object, c.value);
            EXPECT_EQ(member->getValue(c.object), c.value) << c.name << " " << c.value;
        } else {
            EXPECT_THROW(member->setValueThroughObject(c.object, c.value),
                         olvest::core::ValueOutOfRangeException)
                << c.name << " " << c.value;
            EXPECT_EQ(member->getValue(c.object), before) << c.name << " " << c.value;
        }
    }
}

} // namespace
} // namespace model::test

// Delays, latencies and lengths in frames from the application: each hook refuses a value beyond
// ten minutes at the engine's rate, either way, before it stores or builds anything; the old value
// stays and nothing reaches the node.

#include "HookBench.h"

#include "engine/core/processors/delay/DelayLine.h"
#include "olvest/core/attributes/NumericAttributeDefinition.h"
#include "olvest/core/testing/TestText.h"

#include "base/core/Exception.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace model::test {
namespace {

using base::core::SmartPtr;
using olvest::core::test::text;

// A new object of the named class in bench's engine, with a recording node.
SmartPtr<kvl::core::EngineObject> objectWithNode(HookBench& bench, const char* className)
{
    const olvest::core::ClassDefinition* definition =
        engineModel().findClassByQualifiedName(base::core::String(className));
    // A class name that the model doesn't know gives null here, and a model class that is no
    // engine object gives null further down, so the caller's ASSERT_NE ends the test instead of a
    // null pointer being used.
    if (!definition)
        return nullptr;
    SmartPtr<olvest::core::ModelObject> made = definition->createInstance();
    SmartPtr<kvl::core::EngineObject> object(dynamic_cast<kvl::core::EngineObject*>(made.get()));
    if (!object)
        return nullptr;
    object->bindRelationships();
    object->setEngineContext(&bench.context);
    bench.giveNode(*object);
    return object;
}

TEST(DelayBounds, EachDelayMemberRefusesFramesBeyondTenMinutesAndKeepsItsValue)
{
    struct Row
    {
        const char* className;
        const char* member;
    };
    // The first five build delay lines; the document's delay reaches every block context.
    const Row rows[] = {
        {"kavel_core.track_mixer_module", "output_alignment_compensation_delay"},
        {"kavel_core.send_module", "output_alignment_compensation_delay"},
        {"kavel_core.source_selector", "compensation_delay"},
        {"kavel_core.native_device", "device_contents_delay"},
        {"kavel_core.device_modulation_mapping", "relative_delay"},
        {"kavel_core.kavel_document", "total_processing_delay"},
        {"kavel_core.track", "compensation_latency_in_samples"},
        {"kavel_core.nested_device_chain", "compensation_latency_in_samples"},
        {"kavel_core.track", "delay_at_input_relative_to_sequencer"},
        {"kavel_core.track", "note_output_compensation_delay"},
        {"kavel_core.engine_device_audio_source", "absolute_delay_for_recording_compensation"},
        {"kavel_core.vu_meter_atom", "absolute_delay_relative_to_input"},
        {"kavel_core.decimal_value_atom", "automation_playback_time_alignment_delay"},
        {"kavel_core.metronome", "time_alignment_delay"},
        {"kavel_common_atoms.delay_compensation_atom", "compensation_delay"},
        {"kavel_common_atoms.note_delay_compensation_atom", "compensation_delay"},
        {"kavel_common_atoms.lfo_atom", "transport_time_alignment_delay"},
        {"kavel_common_atoms.arpeggiator_atom", "transport_time_alignment_delay"},
        {"kavel_common_atoms.step_sequencer_atom", "transport_time_alignment_delay"},
    };
    // Ten minutes are 600 s, and 600 * 44100 = 26460000. The count is pinned first because the
    // expected refusal below spells it out as text.
    const std::int32_t bound = engine::maxDelayFrames(44100);
    ASSERT_EQ(bound, 26460000);
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.className) + "." + row.member);
        // A new bench and object for each row keep one member's messages and held value out of the
        // next row's checks, which matters for kavel_core.track with its three rows.
        HookBench bench;
        SmartPtr<kvl::core::EngineObject> object = objectWithNode(bench, row.className);
        ASSERT_NE(object, nullptr);
        // The cast gives null both for a name that isn't found and for a member that isn't a
        // 32-bit integer, so one assertion covers both.
        auto* member = dynamic_cast<const olvest::core::Int32AttributeDefinition*>(
            object->getDefinition()->findMemberByName(base::core::String(row.member)));
        ASSERT_NE(member, nullptr);

        // 64 lies well inside the bound and is the old value that must outlast the four refusals
        // below.
        member->setValueThroughObject(object.get(), 64);
        EXPECT_EQ(member->getValue(object.get()), 64);
        // Takes out whatever the accepted 64 posted, so that the empty commits below speak for the
        // refused values alone.
        bench.commit();
        // The first two lie one frame past the bound, 26460001 and -26460001. The int32 ends catch
        // a check that negates its input: -2147483648 has no positive int32 counterpart, so its
        // absolute value would overflow.
        for (std::int32_t frames : {bound + 1, -bound - 1, std::numeric_limits<std::int32_t>::max(),
                                    std::numeric_limits<std::int32_t>::min()}) {
            try {
                member->setValueThroughObject(object.get(), frames);
                // ADD_FAILURE doesn't leave the test, so a value that was taken is reported and
                // the checks after the catch still run.
                ADD_FAILURE() << frames << " was taken";
            } catch (const base::core::Exception& refusal) {
                // For the metronome and the first value this reads "Refused
                // kavel_core.metronome.time_alignment_delay = 26460001: a delay is at most 600 s,
                // 26460000 frames at 44100 Hz".
                const std::string expected = "Refused " + std::string(row.className) + "." + row.member +
                                             " = " + std::to_string(frames) +
                                             ": a delay is at most 600 s, 26460000 frames at 44100 Hz";
                EXPECT_EQ(text(refusal.getMessage()), expected);
            }
            EXPECT_EQ(member->getValue(object.get()), 64) << frames;
            EXPECT_TRUE(bench.commit().empty()) << frames;
        }
    }
}

// The bound itself, either way, is a delay like any other.
TEST(DelayBounds, TheBoundItselfIsTaken)
{
    HookBench bench;
    SmartPtr<kvl::core::EngineObject> lfo = objectWithNode(bench, "kavel_common_atoms.lfo_atom");
    ASSERT_NE(lfo, nullptr);
    // A static_cast will do, as the first test has this very member among its rows and checks its
    // type there.
    auto* member = static_cast<const olvest::core::Int32AttributeDefinition*>(
        lfo->getDefinition()->findMemberByName(base::core::String("transport_time_alignment_delay")));
    // The limit is inclusive: 26460000 and -26460000 are stored while the first test has 26460001
    // refused, so the two tests together fix the edge to one frame.
    for (std::int32_t frames : {engine::maxDelayFrames(44100), -engine::maxDelayFrames(44100)}) {
        member->setValueThroughObject(lfo.get(), frames);
        EXPECT_EQ(member->getValue(lfo.get()), frames);
    }
}

} // namespace
} // namespace model::test

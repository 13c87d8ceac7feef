/*
 * Checks the port layout of the polyphonic processors and the behaviour of the MIDI voice
 * expander. The port tests compare positions, null results and refused voice counts directly. The
 * expander tests go through a rig that feeds one slice of MIDI events at a time and reads back
 * gates and constant outputs. Voice state lasts from one run of a rig to the next, so the
 * expectations in a test depend on the runs before them.
 */
#include "engine/core/port/EventOutport.h"
#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/processors/voices/PolyphonicProcessors.h"
#include "engine/core/testsupport/AllocationTrap.h"

#include "base/core/Assertion.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace engine {
namespace {

using namespace testsupport;

constexpr ProcessingFormat format{48000, 64};

TEST(PolyphonicPorts, PerVoicePortsSitAtVoicePlusIndexTimesVoiceCount)
{
    PolyphonicExpanderProcessor expander(
        recordOf({PortKind::midi}, {PortKind::audioMono, PortKind::floatValue}, 0, format), {4, 0});
    EXPECT_TRUE(expander.isVoiceExpander());
    EXPECT_EQ(expander.outportCount(), 2);
    EXPECT_EQ(expander.inportCount(), 1);
    // With 4 voices both pairs name position 6: 2 + 1 x 4 and 6 + 0 x 4.
    EXPECT_EQ(expander.getPolyphonicOutport(1, 2), expander.getPolyphonicOutport(0, 6));
    EXPECT_NE(resolvedEventBuffer(expander.getPolyphonicOutport(1, 2)), nullptr);
    EXPECT_NE(resolvedAudioBuffer(expander.getPolyphonicOutport(0, 3)), nullptr);
    // Position 4 + 1 x 4 = 8 is the first one past the 2 x 4 ports.
    EXPECT_EQ(expander.getPolyphonicOutport(1, 4), nullptr);
    EXPECT_EQ(expander.getInport(1), nullptr);

    PolyphonicReducerProcessor reducer(
        recordOf({PortKind::audioMono, PortKind::audioStereo}, {PortKind::audioStereo}, 0, format), {3, 0});
    EXPECT_TRUE(reducer.isVoiceReducer());
    EXPECT_EQ(reducer.inportCount(), 2);
    // With 3 voices both pairs give position 5, the last of the six inports; (2, 0) below gives 6
    // and so null.
    EXPECT_EQ(reducer.getPolyphonicInport(1, 2), reducer.getPolyphonicInport(0, 5));
    EXPECT_EQ(reducer.getPolyphonicInport(2, 0), nullptr);
    EXPECT_NE(reducer.getOutport(0), nullptr);

    // Plain access to the per-voice side is a misuse: reported, and nothing is given.
    base::core::assertionsEnabled = false;
    // Assertions are off just for these two calls, so that the null results can be compared, and
    // on again for the tests that follow.
    EXPECT_EQ(expander.getOutport(0), nullptr);
    EXPECT_EQ(reducer.getInport(0), nullptr);
    base::core::assertionsEnabled = true;

    EXPECT_THROW(PolyphonicExpanderProcessor(recordOf({}, {PortKind::audioMono}), {0, 0}),
                 std::invalid_argument);
    EXPECT_THROW(PolyphonicReducerProcessor(recordOf({PortKind::audioMono}, {}), {-1, 0}),
                 std::invalid_argument);
}

// Joins an event port to an expander with the full set of four outputs per voice, so that a test
// only has to supply events and read results.
struct MidiRig
{
    explicit MidiRig(std::int32_t voices)
        : expander(
              recordOf({PortKind::midi},
                       {PortKind::audioMono, PortKind::audioMono, PortKind::floatValue, PortKind::audioMono},
                       0, format),
              {voices, 0}),
          in(PortKind::midi, 64)
    {
        expander.connectInport(0, &in);
    }
    // Runs one slice of 64 frames. The input is cleared first, so each call delivers its own
    // events only, while the expander keeps its voices, round-robin position and bend.
    void run(std::initializer_list<MidiEvent> events)
    {
        auto& buffer = in.writable<MidiEvent>();
        buffer.clear();
        for (const MidiEvent& e : events)
            buffer.push(e);
        expander.getProcessFunction()(contextOf(64, 48000));
    }
    std::vector<FloatEvent> gates(std::int32_t voice)
    {
        return eventsOf<FloatEvent>(expander.getPolyphonicOutport(2, voice));
    }
    // The check for a constant buffer is what lets the first sample stand for the whole slice.
    float output(std::int32_t output, std::int32_t voice)
    {
        const AudioBuffer& b = *resolvedAudioBuffer(expander.getPolyphonicOutport(output, voice));
        EXPECT_TRUE(b.isConstant());
        return b.data()[0];
    }

    MidiVoiceExpanderProcessor expander;
    EventOutport in;
};

// Packs the bytes in the order process takes them apart: midi(0x90, 60, 127) is 0x7F3C90.
constexpr std::uint32_t midi(std::uint32_t status, std::uint32_t d1, std::uint32_t d2)
{
    return status | d1 << 8 | d2 << 16;
}

TEST(MidiVoiceExpander, TakesVoicesRoundRobin)
{
    MidiRig rig(2);
    rig.run({{atFrame(0), midi(0x90, 60, 127)},
             {atFrame(1), midi(0x90, 62, 64)},
             {atFrame(2), midi(0x90, 64, 127)}});
    ASSERT_EQ(rig.gates(0).size(), 2u); // the third note takes voice 0 again without a note-off
    EXPECT_EQ(rig.gates(0)[1].time, atFrame(2));
    EXPECT_EQ(rig.gates(1).size(), 1u);
    // Voice 0 was given key 60 and then key 64 within the slice; pitch is written after the
    // events, so only 64 shows.
    EXPECT_EQ(rig.output(0, 0), 64.0f);
    EXPECT_EQ(rig.output(0, 1), 62.0f);
    EXPECT_FLOAT_EQ(rig.output(1, 1), 64.0f / 127);
    EXPECT_EQ(rig.output(3, 0), 0.0f);
    EXPECT_EQ(rig.expander.nextVoice(), 1);

    // A key sounding on both voices: one note-off closes both gates. Channel 2 is not heard.
    rig.run({{atFrame(0), midi(0x90, 64, 100)},
             {atFrame(1), midi(0x91, 40, 100)},
             {atFrame(2), midi(0x80, 64, 0)}});
    // The round-robin stood at voice 1, so the new key 64 went there while voice 0 still held 64
    // from the first run. Voice 0 therefore gets just the closing event, and voice 1 an opening
    // and a closing one. The skipped channel 2 note takes no voice.
    ASSERT_EQ(rig.gates(0).size(), 1u);
    ASSERT_EQ(rig.gates(1).size(), 2u);
    EXPECT_EQ(rig.gates(1)[1].value, 0.0f);
    EXPECT_EQ(rig.gates(0)[0].value, 0.0f);
    EXPECT_EQ(rig.gates(0)[0].time, atFrame(2));

    // Pitch bend: two semitones of range.
    rig.run({{atFrame(0), midi(0x90, 60, 100)}, {atFrame(3), midi(0xE0, 0x7F, 0x7F)}});
    // The bend arrives at frame 3 but applies to the whole slice. Both data bytes at 0x7F give
    // 16383, so the bend is 8191/8192.
    EXPECT_NEAR(rig.output(0, 0), 60 + 2 * 8191.0 / 8192, 1e-4);
    EXPECT_NEAR(rig.output(0, 0), 61.99976, 1e-4);
    rig.run({});
    EXPECT_TRUE(rig.gates(0).empty());
}

TEST(MidiVoiceExpander, ThousandSlicesWithoutAllocating)
{
    MidiRig rig(8);
    // Set up after the rig, so the allocations made while building the ports and voices are not
    // counted.
    AllocationTrap trap;
    for (std::uint32_t slice = 0; slice < 1000; ++slice)
        rig.run({{atFrame(0), midi(0x90, slice % 128, 100)},
                 {atFrame(7), midi(0xE0, slice % 128, 64)},
                 {atFrame(9), midi(0x80, (slice + 64) % 128, 0)}});
    EXPECT_EQ(trap.allocations(), 0) << trap.report();
}

TEST(MidiVoiceExpander, RefusesARecordWithoutItsPorts)
{
    // One output is too few, and the record below has no inputs. The voice count of 2 is valid in
    // both, so it is the port check that throws.
    EXPECT_THROW(MidiVoiceExpanderProcessor(recordOf({PortKind::midi}, {PortKind::audioMono}), {2, 0}),
                 std::invalid_argument);
    EXPECT_THROW(MidiVoiceExpanderProcessor(
                     recordOf({}, {PortKind::audioMono, PortKind::audioMono, PortKind::floatValue}), {2, 0}),
                 std::invalid_argument);
}

} // namespace
} // namespace engine

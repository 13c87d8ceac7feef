/*
 * Feeds keys and controls to the arpeggiator through a rig, runs it in short slices with the
 * transport stopped, and compares the collected notes and pattern steps with exact lists and
 * frames. Controls are set before the slices run, because each block reads them at its start.
 * Exact comparison works because a frame is 1/2048 beat here, a power of two, so the beat counters
 * add up without rounding.
 */
#include "engine/core/processors/notes/ArpeggiatorTestRig.h"
#include "engine/core/testsupport/AllocationTrap.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace engine {
namespace {

using namespace testsupport;
using Keys = std::vector<std::int32_t>;

// The transport stopped at 120 bpm and 4096 Hz: the arpeggiator runs free, a step of a quarter
// beat (rate 4) lasting exactly 512 frames.
constexpr double rate = 4096;
constexpr std::int32_t stepFrames = 512;

BlockContext stopped(std::int32_t frames)
{
    BlockContext context = contextOf(frames, rate);
    context.tempo = 120;
    return context;
}

// The last slice is cut to fit, and a step due exactly at the end is left for the next call, so a
// fresh rig starts exactly `steps` steps. The loop relies on slice() moving rig.frame on.
void run(ArpeggiatorRig& rig, std::int32_t steps, std::int32_t frames = 32)
{
    const std::int64_t end = rig.frame + std::int64_t(steps) * stepFrames;
    while (rig.frame < end)
        rig.slice(stopped(std::int32_t(std::min<std::int64_t>(frames, end - rig.frame))));
}

TEST(Arpeggiator, PlaysTheHeldKeysInTheOrderOfItsMode)
{
    // The lists run past a turn or a wrap, since that is where the modes differ: up_down passes 67
    // once, up_then_down plays it twice.
    const struct
    {
        const char* name;
        std::int32_t mode;
        std::int32_t octaves;
        Keys held;
        Keys played;
    } cases[] = {
        {"up_down", 3, 1, {60, 64, 67}, {60, 64, 67, 64, 60, 64, 67}},
        {"up_then_down", 4, 1, {60, 64, 67}, {60, 64, 67, 67, 64, 60, 60, 64}},
        {"down_up", 5, 1, {60, 64, 67}, {67, 64, 60, 64, 67}},
        {"down_then_up", 6, 1, {60, 64, 67}, {67, 64, 60, 60, 64, 67, 67}},
        {"two octaves up", 1, 2, {60, 64, 67}, {60, 64, 67, 72, 76, 79, 60}},
        {"down", 2, 1, {60, 64, 67}, {67, 64, 60, 67}},
        {"one key, up_down", 3, 1, {62}, {62, 62, 62, 62}},
        {"one key, down_then_up", 6, 1, {62}, {62, 62, 62, 62}},
        {"poly", 0, 1, {60, 64, 67}, {60, 64, 67, 60, 64, 67}},
        {"mode 9 plays nothing", 9, 1, {60, 64, 67}, {}},
    };
    for (const auto& c : cases) {
        ArpeggiatorRig rig({4096, 1024});
        rig.mode.events({{carriedEventTime, c.mode}});
        rig.octaves.events({{carriedEventTime, c.octaves}});
        for (const std::int32_t k : c.held)
            rig.press({k});
        // Poly plays all held keys in one step, so its six notes take 6 / 3 = 2 steps. The minimum
        // of 4 gives mode 9, whose list is empty, steps in which to show that the pattern
        // advances.
        const auto steps = std::int32_t(c.mode == 0 ? c.played.size() / c.held.size()
                                                    : std::max<std::size_t>(c.played.size(), 4));
        run(rig, steps);
        EXPECT_EQ(rig.noteOnKeys(), c.played) << c.name;
        EXPECT_EQ(rig.patternSteps.size(), std::size_t(steps))
            << c.name << ": every step advances the pattern";
        for (std::size_t i = 0; i < rig.patternSteps.size(); ++i)
            EXPECT_EQ(rig.patternSteps[i].time, std::int64_t(i) * stepFrames) << c.name << i;
    }
}

TEST(Arpeggiator, RandomModeDrawsHeldKeysFromItsOwnGenerator)
{
    ArpeggiatorRig rig({4096, 1024});
    rig.mode.events({{carriedEventTime, 7}});
    rig.press({60, 64, 67, 71});
    run(rig, 64);
    const Keys keys = rig.noteOnKeys();
    ASSERT_EQ(keys.size(), 64u);
    // Only the set of keys is checked, not their order: 64 draws must reach each of the four held
    // keys and no other.
    const std::set<std::int32_t> distinct(keys.begin(), keys.end());
    EXPECT_EQ(distinct, (std::set<std::int32_t>{60, 64, 67, 71}));
}

TEST(Arpeggiator, StepCountIsClampedToOneToSixteen)
{
    // `cycle` is the pattern length expected after clamping. The 40 steps run through the longest
    // one, 16, more than twice, so the highest index seen is cycle - 1.
    for (const auto& [count, cycle] : {std::pair{0, 1}, {-5, 1}, {3, 3}, {20, 16}}) {
        ArpeggiatorRig rig({4096, 1024});
        rig.steps.events({{carriedEventTime, count}});
        rig.press({60});
        run(rig, 40);
        Keys steps;
        for (const IntEvent& e : rig.patternSteps)
            steps.push_back(e.value);
        ASSERT_FALSE(steps.empty());
        std::int32_t highest = 0;
        for (const std::int32_t s : steps)
            highest = std::max(highest, s);
        EXPECT_EQ(highest, cycle - 1) << count;
        // The index goes from -1 to 0 once and then stays, and an unchanged index is not sent
        // again.
        if (cycle == 1) {
            EXPECT_EQ(steps, Keys{0}) << "a single step is sent once, when it first changes";
        }
    }
}

TEST(Arpeggiator, RestsAndSilentGatesAdvanceWithoutCuttingOrSounding)
{
    {
        // Step 1 is a rest: the note of step 0 is not cut there, its gate ends it.
        ArpeggiatorRig rig({4096, 1024});
        rig.stepVelocity[1].constant({0});
        rig.gateLength.constant({1.5f}); // a gate of 1.5 steps
        rig.press({60, 64});
        // Three steps end at frame 1536, before the second note's gate would at 1024 + 768 = 1792,
        // so two note-ons and one note-off are expected.
        run(rig, 3);
        ASSERT_EQ(rig.played.size(), 3u);
        EXPECT_EQ(rig.played[0].kind, 0);
        EXPECT_EQ(rig.played[0].key, 60);
        EXPECT_EQ(rig.played[1].kind, 1) << "the gate ends the note, half a step into the rest";
        EXPECT_EQ(rig.played[1].time, stepFrames * 3 / 2);
        EXPECT_EQ(rig.played[2].kind, 0);
        EXPECT_EQ(rig.played[2].key, 64) << "the rest did not move the last key";
        EXPECT_EQ(rig.played[2].time, 2 * stepFrames);
    }
    {
        // A gate of 0 advances the last key without sounding: 60 and 64 pass in silence.
        ArpeggiatorRig rig({4096, 1024});
        rig.gateLength.constant({0});
        rig.press({60, 64, 67});
        run(rig, 2);
        EXPECT_TRUE(rig.played.empty());
        // The gate is read at each step, so the new value applies from the third one, which
        // follows 64 in the order.
        rig.gateLength.constant({0.5f});
        run(rig, 1);
        EXPECT_EQ(rig.noteOnKeys(), Keys{67});
    }
}

TEST(Arpeggiator, ReleasingTheLastKeyEndsItsNotesAndKeysOutsideTheRangeAreDropped)
{
    ArpeggiatorRig rig({4096, 1024});
    rig.mode.events({{carriedEventTime, 0}});
    // -1 and 128 lie just outside the range on either side.
    rig.press({60, 64, -1, 128, 300});
    run(rig, 1);
    EXPECT_EQ(rig.noteOnKeys(), (Keys{60, 64}));
    // The next step plays both at once; releasing them ends them at the release's frame.
    rig.release({60, 64}, 5);
    // This slice begins at frame 512, where the second step is due, so both keys sound again
    // before their release at frame 5 of the slice.
    rig.slice(stopped(32));
    EXPECT_EQ(rig.noteOnKeys(), (Keys{60, 64, 60, 64}));
    // Two note-ons and two note-offs for each of the two steps; the last pair comes from the
    // release.
    ASSERT_EQ(rig.played.size(), 8u);
    EXPECT_EQ(rig.played[6].kind, 1);
    EXPECT_EQ(rig.played[7].kind, 1);
    EXPECT_EQ(rig.played[7].time, stepFrames + 5);
    EXPECT_TRUE(rig.arpeggiator.soundingKeys().none());
}

TEST(Arpeggiator, CarriesTheExpressionsOfTheHeldKeyToItsNotes)
{
    ArpeggiatorRig rig({4096, 1024});
    rig.octaves.events({{carriedEventTime, 2}});
    rig.press({60});
    // Queued behind the key press at the same time, so the key is already held when the pressure
    // arrives, and both are handled before the first step plays.
    rig.notes.port.writable<NoteEvent>().push({0, 6, 60, 0.7f, 0.7f, 0, 0, 0}); // pressure
    run(rig, 2);
    // Step 0 plays 60, step 1 its octave copy 72: each note-on is followed by the pressure of 60;
    // each note ends with its gate, half a step on.
    std::vector<std::pair<std::int32_t, std::int32_t>> kinds;
    for (const NoteEvent& e : rig.played)
        kinds.emplace_back(e.kind, e.key);
    const std::vector<std::pair<std::int32_t, std::int32_t>> want = {{0, 60}, {6, 60}, {1, 60},
                                                                     {0, 72}, {6, 72}, {1, 72}};
    EXPECT_EQ(kinds, want);
    // Entry 4 is the pressure sent after the note-on of 72, and it carries the value given to key
    // 60.
    EXPECT_EQ(rig.played[4].value, 0.7f);
}

TEST(Arpeggiator, TenHeldKeysAllocateNothing)
{
    ArpeggiatorRig rig({4096, 1024});
    rig.mode.events({{carriedEventTime, 0}});
    rig.octaves.events({{carriedEventTime, 3}});
    // Over three octaves these keys overlap in part and make 24 different ones, all of which sound
    // at every step.
    rig.press({48, 50, 52, 53, 55, 57, 59, 60, 62, 64});
    const ProcessFunction process = rig.arpeggiator.getProcessFunction();
    // 37 does not divide the 512 frames of a step, so steps fall at changing places in the block.
    const BlockContext context = stopped(37);
    process(context);
    // The presses were taken by the call above; clearing them leaves the measured calls with held
    // keys and no events.
    rig.notes.port.writable<NoteEvent>().clear();
    AllocationTrap trap;
    // 37000 frames, or about 72 steps with their note-ons and note-offs.
    for (std::int32_t i = 0; i < 1000; ++i)
        process(context);
    EXPECT_EQ(trap.allocations(), 0) << trap.report();
}

} // namespace
} // namespace engine

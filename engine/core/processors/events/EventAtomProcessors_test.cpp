/*
 * Builds each event atom from a creation record, wires hand-filled sources to its inports, runs
 * its process function slice by slice and compares the outport's events with numbers worked out by
 * hand. Event times count 256ths of a frame, so dividing by 256 gives the frame and 256 stands for
 * frame 1. A source keeps its events until the test replaces them, so an event meant for a single
 * slice has to be cleared before the next one. Events at the carried time hold a value standing
 * from before the slice and are kept apart from those that happen within it.
 */
#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/processors/events/EventAtomProcessors.h"
#include "engine/core/testsupport/AllocationTrap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace engine {
namespace {

using namespace testsupport;

// The slices run with this format stay within its 1024 frames.
constexpr ProcessingFormat at48k{48000, 1024};

// An event outport of value or trigger events that the test fills per slice.
template <typename E> struct EventSource
{
    explicit EventSource(PortKind kind) : port(kind, 64) {}
    EventSource& events(std::initializer_list<E> list)
    {
        // Clearing first makes the list the whole content of the port, so an empty list gives a
        // slice without input instead of repeating the last one.
        auto& b = port.template writable<E>();
        b.clear();
        for (const E& e : list)
            b.push(e);
        return *this;
    }
    EventOutport port;
};

// Reads the slice that has just run, so it must be called before the next one; the fraction of a
// frame is dropped.
std::vector<std::int32_t> tickFrames(Processor& p)
{
    std::vector<std::int32_t> frames;
    for (const Event& e : eventsOf<Event>(p.getOutport(0)))
        frames.push_back(e.time / 256);
    return frames;
}

// Runs `slices` slices of `frames` and collects the absolute frames of the outport's events.
template <typename E>
std::vector<std::int64_t> runCollecting(Processor& p, std::int32_t slices, std::int32_t frames, double rate,
                                        std::vector<E>* values = nullptr)
{
    std::vector<std::int64_t> at;
    for (std::int32_t s = 0; s < slices; ++s) {
        // The context is made anew and alike for each slice, so whatever continues across slices,
        // such as a phase or a countdown, comes from the processor's own state.
        p.getProcessFunction()(contextOf(frames, rate));
        for (const E& e : eventsOf<E>(p.getOutport(0))) {
            // A carried event has no frame in this slice, and counting it would add a false
            // position.
            if (e.time == carriedEventTime)
                continue;
            // Widened before the multiplication; in slice 2 of 1024 frames an event at time 512
            // lands at 2048 + 2 = 2050.
            at.push_back(std::int64_t(s) * frames + e.time / 256);
            if (values)
                values->push_back(e);
        }
    }
    return at;
}

// The sync inport stays unconnected in both blocks, which makes the rate a frequency in Hz. A tick
// needs a phase above 1, not just equal to it.
TEST(ClockAtom, FreeClockTicksOncePerPeriodAndNotAtAPhaseOfExactlyOne)
{
    {
        // 1 Hz at 48 kHz: one tick every 48000 frames.
        ClockAtomProcessor clock(
            recordOf({PortKind::audioMono, PortKind::boolParameter}, {PortKind::trigger}, 0, at48k));
        AudioSource rate(1024, 1);
        rate.constant({1});
        clock.connectInport(0, &rate.port);
        // 150 slices are 153600 frames, or 3.2 periods, which leaves room for three ticks and no
        // fourth.
        const auto ticks = runCollecting<Event>(clock, 150, 1024, 48000);
        ASSERT_EQ(ticks.size(), 3u);
        // A step of 1/48000 is not exact in binary, so the sum may cross 1 a frame early or late;
        // only the distances are checked, not the first frame.
        EXPECT_EQ(ticks[1] - ticks[0], 48000);
        EXPECT_EQ(ticks[2] - ticks[1], 48000);
    }
    {
        // At 32768 Hz the per-frame step 2^-15 is exact: after 32768 frames the phase is exactly 1,
        // which does not tick; the next frame does.
        ClockAtomProcessor clock(recordOf({PortKind::audioMono}, {PortKind::trigger}, 0, {32768, 1024}));
        AudioSource rate(1024, 1);
        rate.constant({1});
        clock.connectInport(0, &rate.port);
        // 71680 frames hold a little over two periods.
        const auto ticks = runCollecting<Event>(clock, 70, 1024, 32768);
        ASSERT_EQ(ticks.size(), 2u);
        // The phase at frame n is n / 32768: exactly 1 at frame 32768, and above it at 32769.
        EXPECT_EQ(ticks[0], 32769);
        // The tick takes 1 off the phase and keeps the excess of 2^-15. Were the phase set to 0
        // instead, the second tick would come one frame later.
        EXPECT_EQ(ticks[1], 32769 + 32768);
    }
}

TEST(ClockAtom, SynchronisedClockWithoutAPositivePeriodStaysSilent)
{
    // Zero and a negative period are separate cases, since neither can be turned into a number of
    // ticks per frame.
    for (const float period : {0.0f, -1.0f}) {
        ClockAtomProcessor clock(
            recordOf({PortKind::audioMono, PortKind::boolParameter}, {PortKind::trigger}, 0, at48k));
        AudioSource rate(64, 1);
        rate.constant({period});
        BoolSource sync(PortKind::boolParameter);
        sync.events({{carriedEventTime, true}});
        clock.connectInport(0, &rate.port);
        clock.connectInport(1, &sync.port);
        BlockContext context = contextOf(64, 48000);
        // With a real tempo set, the silence can only come from the period.
        context.tempo = 120;
        // Stopped and playing take different routes, the tempo and the song's grid, and both have
        // to cope with such a period.
        for (const bool playing : {false, true}) {
            context.isPlaying = playing;
            clock.getProcessFunction()(context);
            EXPECT_TRUE(tickFrames(clock).empty()) << period << playing;
        }
    }
}

// A quarter of a whole note is one beat, half a second at 120 bpm, hence 24000 frames.
TEST(ClockAtom, StoppedSynchronisedClockRunsAtTheTempo)
{
    // A period of a quarter note at 120 bpm and 48 kHz: a tick every 24000 frames.
    ClockAtomProcessor clock(
        recordOf({PortKind::audioMono, PortKind::boolParameter}, {PortKind::trigger}, 0, at48k));
    AudioSource rate(1000, 1);
    rate.constant({0.25f});
    BoolSource sync(PortKind::boolParameter);
    sync.events({{carriedEventTime, true}});
    clock.connectInport(0, &rate.port);
    clock.connectInport(1, &sync.port);
    BlockContext context = contextOf(1000, 48000);
    context.tempo = 120;
    std::vector<std::int64_t> ticks;
    // 60000 frames are two and a half periods, enough for two ticks wherever the phase starts.
    for (std::int32_t s = 0; s < 60; ++s) {
        clock.getProcessFunction()(context);
        for (const std::int32_t f : tickFrames(clock))
            ticks.push_back(std::int64_t(s) * 1000 + f);
    }
    ASSERT_GE(ticks.size(), 2u);
    // Summing an inexact step may move a tick by one frame.
    EXPECT_NEAR(double(ticks[1] - ticks[0]), 24000, 1);
}

TEST(IntCounter, CountsWithinSixteenValuesWrappingOnceUpwards)
{
    // The output has one count per input event, set or add. 14 + 1 gives 15, and the next 1 gives
    // 16, which wraps to 0. An add of 40 loses 16 only once and stays at 24, above the highest
    // value, and -1 is left as it is. At equal times the add goes first: 0 + 5 sends 5, then the
    // set sends 3.
    const struct
    {
        const char* name;
        std::vector<IntEvent> sets;
        std::vector<IntEvent> adds;
        std::vector<std::int32_t> counts;
    } cases[] = {
        {"set 14, add 1 three times", {{0, 14}}, {{256, 1}, {512, 1}, {768, 1}}, {14, 15, 0, 1}},
        {"add -1 from 0 stays below", {{0, 0}}, {{256, -1}}, {0, -1}},
        {"add before set at equal times", {{256, 3}}, {{256, 5}}, {5, 3}},
        {"one wrap only", {}, {{0, 40}}, {24}},
    };
    for (const auto& c : cases) {
        // A new counter for each case, so that every one starts from 0; the case without a set
        // event relies on it.
        IntCounterProcessor counter(recordOf({PortKind::intValue, PortKind::intValue}, {PortKind::intValue}));
        EventOutport sets(PortKind::intValue, 64), adds(PortKind::intValue, 64);
        for (const IntEvent& e : c.sets)
            sets.writable<IntEvent>().push(e);
        for (const IntEvent& e : c.adds)
            adds.writable<IntEvent>().push(e);
        counter.connectInport(0, &sets);
        counter.connectInport(1, &adds);
        counter.getProcessFunction()(contextOf(64));
        std::vector<std::int32_t> counts;
        for (const IntEvent& e : eventsOf<IntEvent>(counter.getOutport(0)))
            counts.push_back(e.value);
        EXPECT_EQ(counts, c.counts) << c.name;
    }
}

TEST(EventRepeater, FollowsEachEventWithCopiesAnIntervalApart)
{
    // The copies number 0.35 / 0.1 - 1 = 2.5, cut to 2, so with the event itself three are sent.
    EventRepeaterAtomProcessor repeater(recordOf(
        {PortKind::floatValue, PortKind::audioMono, PortKind::audioMono}, {PortKind::floatValue}, 0, at48k));
    EventSource<FloatEvent> in(PortKind::floatValue);
    AudioSource interval(1024, 1), duration(1024, 1);
    interval.constant({0.1f});
    duration.constant({0.35f});
    repeater.connectInport(0, &in.port);
    repeater.connectInport(1, &interval.port);
    repeater.connectInport(2, &duration.port);
    std::vector<std::int64_t> at;
    std::vector<float> values;
    // 40960 frames reach far beyond 14410, where a third copy would fall if the series ran on.
    for (std::int32_t s = 0; s < 40; ++s) {
        // Without this the source would hand over the same event in every slice, and each would
        // restart the series.
        in.events({});
        if (s == 0)
            in.events({{atFrame(10), 0.75f}});
        repeater.getProcessFunction()(contextOf(1024, 48000));
        for (const FloatEvent& e : eventsOf<FloatEvent>(repeater.getOutport(0))) {
            at.push_back(std::int64_t(s) * 1024 + e.time / 256);
            values.push_back(e.value);
        }
    }
    // 0.1 s is 4800 frames; 0.35 / 0.1 gives three events in all.
    EXPECT_EQ(at, (std::vector<std::int64_t>{10, 4810, 9610}));
    EXPECT_EQ(values, (std::vector<float>{0.75f, 0.75f, 0.75f}));

    // Switched off and on: the series is gone.
    in.events({{0, 0.5f}});
    // The first copy is due at frame 4800, beyond this slice of 1024, so the series is still
    // pending when the processor is switched off.
    repeater.getProcessFunction()(contextOf(1024, 48000));
    repeater.deactivate();
    in.events({});
    // 20480 frames cover both places, 4800 and 9600, where the copies would have come.
    for (std::int32_t s = 0; s < 20; ++s) {
        repeater.getProcessFunction()(contextOf(1024, 48000));
        EXPECT_TRUE(eventsOf<FloatEvent>(repeater.getOutport(0)).empty());
    }
}

TEST(DecimalEventFilter, PassesWhatComparesTrueAndNothingForAnUnknownComparison)
{
    // NaN is there because it compares unlike any number: only comparisons 0 and 5 let it through.
    const std::vector<float> input = {0.25f, 0.5f, 0.75f, NAN};
    // Against 0.5, comparisons 1 and 9 pass what is above, 2 and 8 what is below, 3 and 7 what is
    // at or above, 4 and 6 what is at or below. 0 passes the equal value and 5 the unequal ones.
    // 10 and -1 lie just outside the range.
    const struct
    {
        std::int32_t comparison;
        std::vector<std::int32_t> passed; // indices into input
    } cases[] = {
        {0, {1, 3}}, {1, {2}},    {2, {0}}, {3, {1, 2}}, {4, {0, 1}}, {5, {0, 2, 3}},
        {6, {0, 1}}, {7, {1, 2}}, {8, {0}}, {9, {2}},    {10, {}},    {-1, {}},
    };
    for (const auto& c : cases) {
        DecimalEventFilterAtomProcessor filter(recordOf({PortKind::floatValue}, {PortKind::floatValue}), {},
                                               {c.comparison, 0.5});
        EventSource<FloatEvent> in(PortKind::floatValue);
        // Each value is placed at the frame of its own index, so the time of a passed event tells
        // which input it was. Comparing values would fail for NaN, which is not equal to itself.
        for (std::size_t i = 0; i < input.size(); ++i)
            in.port.writable<FloatEvent>().push({std::int32_t(i) * 256, input[i]});
        filter.connectInport(0, &in.port);
        filter.getProcessFunction()(contextOf(64));
        std::vector<std::int32_t> passed;
        for (const FloatEvent& e : eventsOf<FloatEvent>(filter.getOutport(0)))
            passed.push_back(e.time / 256);
        EXPECT_EQ(passed, c.passed) << c.comparison;
    }
    // Note triggers compare as 1.0 (on) and 0.0 (off).
    DecimalEventFilterAtomProcessor filter(recordOf({PortKind::noteTrigger}, {PortKind::floatValue}), {},
                                           {1, 0.5});
    EventSource<NoteTriggerEvent> triggers(PortKind::noteTrigger);
    // The note-on has velocity 100 but is compared and sent as 1.0; the note-off counts as 0.0,
    // which is not above 0.5.
    triggers.events({{0, 1, 60, 100, 0}, {256, 0, 60, 0, 0}});
    filter.connectInport(0, &triggers.port);
    filter.getProcessFunction()(contextOf(64));
    const auto out = eventsOf<FloatEvent>(filter.getOutport(0));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].value, 1.0f);
}

TEST(GateDetector, ClosesAfterTheHoldTimeBelowTheThreshold)
{
    // Equal thresholds of 0.5; a hold of 1 ms is 48 frames at 48 kHz.
    GateDetectorAtomProcessor gate(
        recordOf({PortKind::audioMono, PortKind::audioMono, PortKind::audioMono, PortKind::audioMono},
                 {PortKind::boolParameter}, 0, at48k));
    AudioSource audio(256, 1), open(256, 1), close(256, 1), hold(256, 1);
    // The sign alternates so that the gate must go by the magnitude; read with its sign, every
    // second sample would lie below the threshold.
    audio.fill([](std::int32_t i, std::int32_t) { return i < 100 ? (i % 2 ? -0.9f : 0.9f) : 0.1f; });
    open.constant({0.5f});
    close.constant({0.5f});
    hold.constant({0.001f});
    gate.connectInport(0, &audio.port);
    gate.connectInport(1, &open.port);
    gate.connectInport(2, &close.port);
    gate.connectInport(3, &hold.port);
    gate.getProcessFunction()(contextOf(256, 48000));
    const auto out = eventsOf<BoolEvent>(gate.getOutport(0));
    // The carried false, the opening and the closing; a gate that followed single samples would
    // send more.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].time, carriedEventTime) << "the initial false, carried";
    EXPECT_FALSE(out[0].value);
    EXPECT_EQ(out[1].time, 0);
    EXPECT_TRUE(out[1].value);
    // Frame 100 is the first quiet one and counts, so the 48th is 100 + 47 = 147.
    EXPECT_EQ(out[2].time, atFrame(147)) << "48 frames below the threshold, from frame 100";
    EXPECT_FALSE(out[2].value);
}

TEST(HeldImpulse, HoldsEachValueForTheHoldTime)
{
    // 1024 Hz and a hold of 1/128 s are exact in binary, so the hold is 8 frames without rounding.
    HeldImpulseAtomProcessor impulse(
        recordOf({PortKind::floatValue, PortKind::audioMono}, {PortKind::audioMono}, 0, {1024, 64}));
    EventSource<FloatEvent> in(PortKind::floatValue);
    AudioSource hold(64, 1);
    hold.constant({1.0f / 128}); // 8 frames at 1024 Hz
    impulse.connectInport(0, &in.port);
    impulse.connectInport(1, &hold.port);
    // Nothing has been pushed yet; a slice with no value held gives a constant zero buffer.
    impulse.getProcessFunction()(contextOf(64, 1024));
    EXPECT_TRUE(outputOf(impulse).isConstant());
    EXPECT_EQ(sampleOf(outputOf(impulse), 0, 0), 0.0f);

    in.events({{atFrame(5), 0.8f}, {atFrame(20), -0.3f}});
    impulse.getProcessFunction()(contextOf(64, 1024));
    const AudioBuffer& out = outputOf(impulse);
    for (std::int32_t i = 0; i < 64; ++i) {
        // Frames 5 to 12 and 20 to 27 hold the values. The output is 0 between them, because the
        // first hold has run out before the second event.
        const float want = i >= 5 && i < 13 ? 0.8f : i >= 20 && i < 28 ? -0.3f : 0.0f;
        ASSERT_EQ(sampleOf(out, i, 0), want) << i;
    }
}

TEST(NoteEventToDecimalEvent, VelocityFallsLinearlyInDecibels)
{
    NoteEventToDecimalEventAtomProcessor convert(
        recordOf({PortKind::noteTrigger, PortKind::audioMono}, {PortKind::floatValue, PortKind::floatValue}));
    EventSource<NoteTriggerEvent> in(PortKind::noteTrigger);
    AudioSource range(64, 1);
    range.constant({24});
    // A note-on with velocity 0 still counts as a note-on. 127 / 2 is an integer division and
    // gives 63, as used in the expected gain below.
    in.events({{0, 1, 60, 0, 0}, {256, 1, 61, 127, 0}, {512, 0, 60, 0, 0}, {768, 1, 62, 127 / 2, 0}});
    convert.connectInport(0, &in.port);
    convert.connectInport(1, &range.port);
    convert.getProcessFunction()(contextOf(64));
    const auto gains = eventsOf<FloatEvent>(convert.getOutport(0));
    const auto triggers = eventsOf<FloatEvent>(convert.getOutport(1));
    ASSERT_EQ(gains.size(), 3u) << "note-offs make nothing";
    ASSERT_EQ(triggers.size(), 3u);
    // -24 dB is 10^(-24 / 20), about 0.063.
    EXPECT_NEAR(gains[0].value, std::pow(10.0, -1.2), 1e-7);
    EXPECT_EQ(gains[1].value, 1.0f);
    // 63 / 127 of the way up leaves about -12.09 dB, a gain of about 0.248.
    EXPECT_NEAR(gains[2].value, std::pow(10.0, (63.0 / 127 - 1) * 24 * 0.05), 1e-6);
    // The third gain comes from the fourth input event and keeps that event's time.
    EXPECT_EQ(gains[2].time, 768);
    for (const FloatEvent& t : triggers)
        EXPECT_EQ(t.value, 1.0f);
}

// Free steps (sync unconnected) at 64 steps per second and 4096 Hz: 64 frames each, in exact
// binary fractions.
struct FreeSequencer
{
    static constexpr double rate = 4096;

    explicit FreeSequencer(std::int32_t steps)
        : sequencer(recordOf({PortKind::audioMono, PortKind::boolParameter, PortKind::boolParameter,
                              PortKind::intParameter, PortKind::trigger},
                             {PortKind::intParameter}, 0, {4096, 1024}))
    {
        // By now all members are built, though the sequencer comes first among them. It reads the
        // ports of these very members, so the struct must stay where it was made.
        stepRate.constant({64});
        count.events({{carriedEventTime, steps}});
        groove.events({{carriedEventTime, false}});
        sequencer.connectInport(0, &stepRate.port);
        sequencer.connectInport(2, &groove.port);
        sequencer.connectInport(3, &count.port);
        sequencer.connectInport(4, &reset.port);
    }
    std::vector<IntEvent> slice(std::int32_t frames)
    {
        BlockContext context = contextOf(frames, rate);
        context.tempo = 120;
        sequencer.getProcessFunction()(context);
        std::vector<IntEvent> steps;
        // The carried index only repeats the standing step; the tests want the changes.
        for (const IntEvent& e : eventsOf<IntEvent>(sequencer.getOutport(0)))
            if (e.time != carriedEventTime)
                steps.push_back(e);
        return steps;
    }

    StepSequencerAtomProcessor sequencer;
    AudioSource stepRate{1024, 1};
    BoolSource groove{PortKind::boolParameter};
    IntSource count{PortKind::intParameter};
    EventSource<Event> reset{PortKind::trigger};
};

TEST(StepSequencer, ResetSendsStepZeroAndRestartsTheStepLength)
{
    FreeSequencer s(4);
    // The time to the next step starts at 0, so the index moves from 0 to 1 on the very first
    // frame, and 64 frames later to 2.
    auto steps = s.slice(100);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].time, 0);
    EXPECT_EQ(steps[0].value, 1);
    EXPECT_EQ(steps[1].time, atFrame(64));
    EXPECT_EQ(steps[1].value, 2);

    // Frames 100..163: step 3 at 128 (slice frame 28), then a reset at slice frame 50.
    s.reset.events({{atFrame(50)}});
    steps = s.slice(64);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].time, atFrame(28));
    EXPECT_EQ(steps[0].value, 3);
    EXPECT_EQ(steps[1].time, atFrame(50));
    EXPECT_EQ(steps[1].value, 0);

    // The step begun at the reset counts the reset's frame as its first: step 1 follows 63
    // frames later, at slice frame 49 of the next slice.
    s.reset.events({});
    // With the reset still in place, this slice would send another step 0 at frame 50, right after
    // step 1.
    steps = s.slice(64);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].time, atFrame(49));
    EXPECT_EQ(steps[0].value, 1);

    // A reset while at step 0 sends nothing.
    FreeSequencer one(1);
    one.reset.events({{atFrame(5)}});
    // With a single step the index also goes from 0 to 0 at each step boundary, and that sends
    // nothing either.
    EXPECT_TRUE(one.slice(32).empty());
}

TEST(StepSequencer, StepCountBelowOneCountsAsOne)
{
    for (const std::int32_t count : {0, -3}) {
        FreeSequencer s(count);
        // 740 frames pass eleven step boundaries, and slices of 37 frames place them at changing
        // positions within a slice.
        for (std::int32_t i = 0; i < 20; ++i) {
            for (const IntEvent& e : s.slice(37))
                ASSERT_EQ(e.value, 0) << count;
        }
    }
}

TEST(EventAtoms, SlicesAllocateNothing)
{
    FreeSequencer s(4);
    IntEventProcessor ints(recordOf({PortKind::intValue}, {PortKind::intValue}));
    EventSource<IntEvent> in(PortKind::intValue);
    in.events({{0, 7}, {256, 9}});
    ints.connectInport(0, &in.port);
    BlockContext context = contextOf(32, FreeSequencer::rate);
    context.tempo = 120;
    // Both functions are fetched before the trap is set, so only the slices themselves are
    // counted.
    const ProcessFunction sequence = s.sequencer.getProcessFunction();
    const ProcessFunction pass = ints.getProcessFunction();
    AllocationTrap trap;
    for (std::int32_t i = 0; i < 1000; ++i) {
        // Called directly, because slice() collects the steps in a vector, which would allocate.
        sequence(context);
        pass(context);
    }
    EXPECT_EQ(trap.allocations(), 0) << trap.report();
    const auto out = eventsOf<IntEvent>(ints.getOutport(0));
    // Two after a thousand slices: the outport holds the events of the last slice and does not
    // pile them up.
    EXPECT_EQ(out.size(), 2u) << "int events pass unchanged";
}

} // namespace
} // namespace engine

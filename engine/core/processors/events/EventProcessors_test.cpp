/*
 * Checks an event switch, a generator of bandlimited clicks and a timer driven by pitch, each run
 * slice by slice on input filled by the test. The clicks are compared with a windowed sinc
 * computed here from its formula, including the part that spills into the next slice. Times are in
 * 256ths of a frame and mostly compared whole, since the fraction matters to all three. The last
 * test connects the timer's outport straight to the switch, so there the timer has to run first in
 * every slice.
 */
#include "engine/core/dsp/InterpolationTables.h"
#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/processors/events/BandlimitedImpulseProcessor.h"
#include "engine/core/processors/events/EventSwitchProcessor.h"
#include "engine/core/processors/events/TimerProcessor.h"
#include "engine/core/testsupport/AllocationTrap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace engine {
namespace {

using namespace testsupport;

// The times stay in 256ths, so two events within one frame remain distinct.
std::vector<std::int32_t> timesOf(const std::vector<NoteEvent>& events)
{
    std::vector<std::int32_t> times;
    for (const NoteEvent& e : events)
        times.push_back(e.time);
    return times;
}

TEST(EventSwitch, PassesEventsWhileTheSwitchIsOn)
{
    using Times = std::vector<std::int32_t>;
    // One event lies just before the switch point at frame 10, one exactly on it and one 200/256
    // of a frame after it.
    const Times input = {atFrame(0), atFrame(9), atFrame(10), atFrame(10) + 200, atFrame(30)};
    // A switch event already applies to events at its own time: on at frame 10 passes the one at
    // 10, off at frame 9 stops the one at 9. Without a carried state, the first switch event's
    // value also holds for the time before it, so on at 20 passes everything earlier. With no
    // switch event at all nothing passes.
    const struct
    {
        const char* name;
        std::vector<BoolEvent> switches;
        Times passed;
    } cases[] = {
        {"on", {{carriedEventTime, true}}, input},
        {"off", {{carriedEventTime, false}}, {}},
        {"on from frame 10",
         {{carriedEventTime, false}, {atFrame(10), true}},
         {atFrame(10), atFrame(10) + 200, atFrame(30)}},
        {"off from frame 9", {{carriedEventTime, true}, {atFrame(9), false}}, {atFrame(0)}},
        {"the first switch event rules before itself",
         {{atFrame(20), true}, {atFrame(25), false}},
         {atFrame(0), atFrame(9), atFrame(10), atFrame(10) + 200}},
        {"no switch event", {}, {}},
    };
    for (const auto& c : cases) {
        EventSwitchProcessor processor(recordOf({PortKind::note, PortKind::boolParameter}, {PortKind::note}));
        EventOutport notes(PortKind::note, 64);
        BoolSource switches(PortKind::boolParameter);
        processor.connectInport(0, &notes);
        processor.connectInport(1, &switches.port);
        for (const std::int32_t time : input)
            notes.writable<NoteEvent>().push(TestNote(time, 0, 60, 0.5f).event);
        auto& s = switches.port.writable<BoolEvent>();
        // The last case depends on a port that is really empty.
        s.clear();
        for (const BoolEvent& e : c.switches)
            s.push(e);
        processor.getProcessFunction()(contextOf(64));
        const std::vector<NoteEvent> out = eventsOf<NoteEvent>(processor.getOutport(0));
        EXPECT_EQ(timesOf(out), c.passed) << c.name;
        for (const NoteEvent& e : out)
            EXPECT_EQ(e.key, 60) << c.name; // whole events
    }
}

// A record whose ports are not the switch's (an audio port where events go, events of another kind
// on the output, anything but booleans on the switch, a port missing or one too many) gives a switch
// that runs nothing, rather than one that reads or writes a buffer as what it is not.
TEST(EventSwitch, RunsOnlyWithEventsInAndOutAndBooleansOnTheSwitch)
{
    struct Ports
    {
        std::vector<PortKind> inputs;
        std::vector<PortKind> outputs;
    };
    // Builds a switch from bare port lists and tells whether it offers a routine; nothing is
    // connected or processed.
    const auto runs = [](const Ports& ports) {
        PortKindList inputs;
        for (const PortKind kind : ports.inputs)
            inputs.append(kind);
        PortKindList outputs;
        for (const PortKind kind : ports.outputs)
            outputs.append(kind);
        ProcessorCreationRecord record;
        makeCreationRecord(record, nullptr, inputs, outputs, 0, {});
        EventSwitchProcessor processor(record);
        return !processor.getProcessFunction().isNone();
    };
    // Goes through every code up to panelOnly, so a kind placed after it would not be covered.
    for (std::int32_t code = 0; code <= std::int32_t(PortKind::panelOnly); ++code) {
        const auto kind = PortKind(code);
        SCOPED_TRACE(code);
        // The events' kind, in and out alike.
        EXPECT_EQ(runs({{kind, PortKind::boolParameter}, {kind}}), isEventKind(kind));
        // One port of another kind than the others.
        EXPECT_EQ(runs({{kind, PortKind::boolParameter}, {PortKind::note}}), kind == PortKind::note);
        EXPECT_EQ(runs({{PortKind::note, PortKind::boolParameter}, {kind}}), kind == PortKind::note);
        // Being an event kind is not enough for the switch inport; only boolParameter will do.
        EXPECT_EQ(runs({{PortKind::note, kind}, {PortKind::note}}), kind == PortKind::boolParameter);
    }
    EXPECT_FALSE(runs({{PortKind::note}, {PortKind::note}}));
    EXPECT_FALSE(runs({{PortKind::note, PortKind::boolParameter}, {}}));
    EXPECT_FALSE(
        runs({{PortKind::note, PortKind::boolParameter, PortKind::boolParameter}, {PortKind::note}}));
    EXPECT_FALSE(runs({{PortKind::note, PortKind::boolParameter}, {PortKind::note, PortKind::note}}));
}

// Row `phase` of the 16-tap windowed sinc, from its definition.
double sincTap(std::int32_t phase, std::int32_t tap)
{
    const double pi = std::numbers::pi;
    // The distance from the centre of the sinc in frames. At phase 0 it is 0 for tap 7; at phase
    // 128 taps 7 and 8 lie at 0.5 and -0.5, equally high.
    const double c = 7 - tap + phase / 256.0;
    // A Blackman window: 0.42 + 0.5 + 0.08 = 1 at the centre, falling to 0 at a distance of 8.
    const double window =
        0.42 - 0.5 * std::cos(2 * pi * (c - 8) / 16) + 0.08 * std::cos(4 * pi * (c - 8) / 16);
    // 0.85 lowers the cutoff below half the sample rate; the same factor in the result keeps the
    // sum of the taps near 1.
    const double z = 0.85 * c;
    // Phase 0 at tap 7 makes z exactly 0, where the quotient would be NaN; its limit is 1.
    return 0.85 * window * (z == 0 ? 1 : std::sin(pi * z) / (pi * z));
}

struct Clicks
{
    explicit Clicks(PortKind kind)
        : processor(recordOf({PortKind::floatValue}, {kind}, 0, {44100, 64})), channels(audioChannels(kind))
    {
        processor.connectInport(0, &impulses);
    }
    const AudioBuffer& slice(std::int32_t frames, std::initializer_list<FloatEvent> events)
    {
        auto& buffer = impulses.writable<FloatEvent>();
        // Clicks from the last slice must not sound again; what continues into this one comes from
        // the processor's own tail.
        buffer.clear();
        for (const FloatEvent& e : events)
            buffer.push(e);
        processor.getProcessFunction()(contextOf(frames));
        // A reference to the processor's output, which the next slice changes; samples needed
        // later have to be copied.
        return outputOf(processor);
    }

    BandlimitedImpulseProcessor processor;
    EventOutport impulses{PortKind::floatValue, 64};
    std::int32_t channels;
};

TEST(BandlimitedImpulse, PlacesTheSincRowOfThePhase)
{
    Clicks clicks(PortKind::audioMono);
    EXPECT_TRUE(clicks.slice(64, {}).isConstant()); // nothing yet: the constant zero
    EXPECT_EQ(clicks.processor.impulseDelay(), 8);
    // 0x180 is 384, or frame 1 and phase 128, so the 16 taps fill frames 1 to 16.
    const AudioBuffer& out = clicks.slice(64, {{0x180, 1.0f}});
    ASSERT_FALSE(out.isConstant());
    // The buffer runs 16 frames past the slice, room for the tail of a click near its end.
    EXPECT_EQ(out.frames, 64 + 16);
    std::int32_t peak = 0;
    for (std::int32_t i = 0; i < 64; ++i) {
        const double expected = i >= 1 && i <= 16 ? sincTap(128, i - 1) : 0;
        ASSERT_NEAR(sampleOf(out, i, 0), expected, 2e-6) << i;
        if (sampleOf(out, i, 0) > sampleOf(out, peak, 0))
            peak = i;
    }
    // The two middle taps are equal but for rounding, so either may come out as the larger.
    EXPECT_TRUE(peak == 8 || peak == 9);
    EXPECT_NEAR(sampleOf(out, 8, 0), sampleOf(out, 9, 0), 1e-6); // halfway between them
}

TEST(BandlimitedImpulse, ALastFrameClickCarriesIntoTheNextSlice)
{
    for (const PortKind kind : {PortKind::audioMono, PortKind::audioStereo, PortKind::audioQuad}) {
        Clicks clicks(kind);
        const std::int32_t c = clicks.channels;
        // Frame 39 is the last of 40 and takes tap 0 alone; taps 1 to 15 fall on frames 0 to 14 of
        // the next slice.
        clicks.slice(40, {{atFrame(39) + 64, 0.5f}});
        // Copied now, because the next slice reuses the buffer.
        std::vector<float> first;
        for (std::int32_t ch = 0; ch < c; ++ch)
            first.push_back(sampleOf(outputOf(clicks.processor), 39, ch));
        const AudioBuffer& next = clicks.slice(40, {});
        for (std::int32_t i = 0; i < 40; ++i)
            for (std::int32_t ch = 0; ch < c; ++ch)
                ASSERT_NEAR(sampleOf(next, i, ch), i < 15 ? 0.5 * sincTap(64, i + 1) : 0, 2e-6)
                    << c << " " << i;
        EXPECT_NEAR(first[0], 0.5 * sincTap(64, 0), 2e-6);
        // Silent signal buffers stay once a click has sounded.
        EXPECT_FALSE(clicks.slice(40, {}).isConstant());
    }
}

TEST(BandlimitedImpulse, ClicksTimedOutsideTheSliceStayInsideTheBuffer)
{
    Clicks clicks(PortKind::audioStereo);
    // -5 is frame -1 plus 251/256. The frame is moved into the slice but the phase is kept, so
    // this click and the carried one start together at frame 0 and add up.
    const AudioBuffer& out = clicks.slice(32, {{carriedEventTime, 1.0f}, {atFrame(500), 1.0f}, {-5, 1.0f}});
    // The carried time and -5 (frame -1, phase 251) land at frame 0, frame 500 at the last frame.
    EXPECT_NEAR(sampleOf(out, 7, 1), sincTap(0, 7) + sincTap(251, 7), 1e-5);
    // Index 38 lies beyond the 32 frames of the slice; the clicks from frame 0 end at 15 and do
    // not reach it.
    EXPECT_NEAR(sampleOf(out, 31 + 7, 0), sincTap(0, 7), 1e-5); // at the last frame, in the tail
}

std::vector<std::int32_t> ticksOf(TimerProcessor& timer, std::int32_t frames)
{
    timer.getProcessFunction()(contextOf(frames, 44100));
    std::vector<std::int32_t> times;
    for (const Event& e : eventsOf<Event>(timer.getOutport(0)))
        times.push_back(e.time);
    return times;
}

TEST(Timer, TicksAtThePitchFrequencyWithSubFrameTiming)
{
    // Pitch arrives either as a constant or frame by frame, and both forms must give the same
    // ticks.
    for (const bool constant : {true, false}) {
        TimerProcessor timer(recordOf({PortKind::audioMono}, {PortKind::trigger}, 0, {44100, 1024}));
        AudioSource pitch(1024, 1);
        timer.connectInport(0, &pitch.port);
        if (constant)
            pitch.constant({69});
        else
            pitch.fill([](std::int32_t, std::int32_t) { return 69.0f; });
        std::vector<double> ticks;
        for (std::int32_t slice = 0; slice < 10; ++slice)
            for (const std::int32_t time : ticksOf(timer, 441))
                ticks.push_back(slice * 441 + time / 256.0);
        // The period is 44100 / 440, so 44 periods fill the 4410 frames exactly and the 45th tick
        // belongs to the next slice.
        ASSERT_EQ(ticks.size(), 44u) << constant; // 4410 frames of 100.23
        EXPECT_EQ(ticks[0], 0);
        // A time is at most 1/256 of a frame off, about 0.004, well within the tolerance; ticks on
        // whole frames would miss it.
        for (std::size_t i = 1; i < ticks.size(); ++i)
            ASSERT_NEAR(ticks[i] - ticks[i - 1], 44100.0 / 440, 0.02) << constant << " tick " << i;
    }
}

TEST(Timer, AHugePitchTicksAtMostEveryOtherFrame)
{
    TimerProcessor timer(recordOf({PortKind::audioMono}, {PortKind::trigger}, 0, {44100, 1024}));
    AudioSource pitch(1024, 1);
    timer.connectInport(0, &pitch.port);
    // One timer takes all the pitches in turn, so a phase spoilt by one of them would show up in
    // the next.
    for (const float p : {1000.0f, 1e30f, INFINITY}) {
        pitch.constant({p});
        // Every other frame makes 50 ticks in 100 frames; one more is allowed for the phase left
        // by the slice before.
        EXPECT_LE(ticksOf(timer, 100).size(), 51u) << p;
        pitch.fill([p](std::int32_t, std::int32_t) { return p; });
        EXPECT_LE(ticksOf(timer, 100).size(), 51u) << p;
    }
    pitch.constant({NAN});
    EXPECT_TRUE(ticksOf(timer, 100).empty());
    pitch.constant({69});
    // 441 frames hold more than four periods at 440 Hz, so a tick is due whatever phase remained.
    EXPECT_FALSE(ticksOf(timer, 441).empty()); // a NaN did not stop it for good
}

TEST(EventProcessors, AThousandSlicesAllocateNothing)
{
    TimerProcessor timer(recordOf({PortKind::audioMono}, {PortKind::trigger}, 0, {44100, 256}));
    AudioSource pitch(256, 1);
    pitch.fill([](std::int32_t i, std::int32_t) { return 100.0f + 0.1f * float(i); });
    timer.connectInport(0, &pitch.port);
    EventSwitchProcessor gate(recordOf({PortKind::trigger, PortKind::boolParameter}, {PortKind::trigger}));
    BoolSource on(PortKind::boolParameter);
    // No slice here is longer than 64 frames, so the event at frame 100 is never reached and the
    // switch stays on.
    on.events({{carriedEventTime, true}, {atFrame(100), false}});
    gate.connectInport(0, timer.getOutport(0));
    gate.connectInport(1, &on.port);
    Clicks clicks(PortKind::audioStereo);
    std::int32_t passed = 0;
    // Set before the first slice, so that an allocation made on first use counts too.
    AllocationTrap trap;
    for (std::int32_t slice = 0; slice < 1000; ++slice) {
        // Lengths run from 32 to 64, the most that the clicks' format gives.
        const std::int32_t frames = 32 + slice % 33;
        timer.getProcessFunction()(contextOf(frames, 44100));
        gate.getProcessFunction()(contextOf(frames, 44100));
        // Read straight from the buffer, because eventsOf returns a vector, which would allocate
        // inside the trap.
        passed += resolvedEventBuffer(gate.getOutport(0))->count();
        // The click wanders through the slice and at times hits its last frame: slice 101 has 34
        // frames and its click at frame 33, so the tail is carried over as well.
        clicks.slice(frames, {{atFrame(slice % frames), 0.25f}});
    }
    EXPECT_EQ(trap.allocations(), 0) << trap.report();
    // Shows that events really went through the chain, so the count of allocations is not that of
    // an idle run.
    EXPECT_GT(passed, 0);
}

} // namespace
} // namespace engine

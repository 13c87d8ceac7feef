// Automation event sequencers: what a start, a stop, the walk, a loop and an edit send, for the
// continuous and the enumeration sequencer (the on/off one shares the enumeration one's code).

#include "engine/core/sequencing/AutomationEventSequencer.h"
#include "engine/core/sequencing/SequencingTestSupport.h"
#include "engine/core/testsupport/AllocationTrap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace engine {
namespace {

using testsupport::AllocationTrap;
using testsupport::TestClipAutomation;
using testsupport::TestLoop;
using testsupport::TestPoint;
using testsupport::TestTimeline;
using testsupport::TestTransport;

using FloatEvent = InterpolatedAutomationEvent<double>;
using IntEvent = AutomationEvent<std::int32_t>;

// 48 kHz at 120 BPM: 24000 frames a beat.
constexpr double framesPerBeat = 24000;

// A sequencer fed by a clip-event outport of its own, over a transport that plays.
template <class Sequencer> struct Rig
{
    Rig()
    {
        sequencer.connectInport(0, &input);
        transport.start();
    }
    // One slice with these input events; the output events.
    std::vector<typename std::remove_cvref_t<decltype(Sequencer().events()[0])>>
    slice(std::vector<ClipEvent> events = {}, std::int32_t frames = 128)
    {
        input.writableBuffer().clear();
        for (const ClipEvent& e : events)
            input.writable<ClipEvent>().push(e);
        sequencer.process(transport.slice(frames));
        const auto& out = sequencer.events();
        return {out.begin(), out.end()};
    }

    EventOutport input{PortKind::clipLane, 64};
    Sequencer sequencer;
    TestTransport transport{48000, 120};
};

ClipEvent startAt(EngineNode* target, double position, std::int32_t time = 0)
{
    return {time, position, target, 0, false};
}
ClipEvent stopAt(std::int32_t time = 0)
{
    return {time, 0, nullptr, 1, false};
}

struct Points
{
    Points()
    {
        for (TestPoint& p : points)
            timeline.events.push_back(&p);
    }
    TestPoint points[3] = {{1, 2, 0.25}, {2, 6, 0.5}, {3, 10, 0.75}};
    TestTimeline timeline;
};

// Points at beats 1, 2, 3 (values 2, 6, 10). A start sends the value in effect at its position and,
// on a point, the point's own event at the same time; a stop right after sends what the stop
// leaves: nothing before the first point, the frozen segment (continuous) or the earlier value,
// still active (integer), between points, the last value inactive after the last point.
TEST(AutomationEventSequencer, StartsAndStopsAroundPoints)
{
    const struct Case
    {
        const char* name;
        double position;
        std::vector<FloatEvent> floatStart, floatStop;
        std::vector<IntEvent> intStart, intStop;
    } cases[] = {
        {"before the first point", 0.5, {{0, 2, true, 2, 0, 0, 0}}, {}, {{0, 2, true}}, {}},
        {"on the first point",
         1,
         {{0, 2, true, 2, 0, 0, 0}, {0, 2, true, 6, 0, 1, 0.25}},
         {},
         {{0, 2, true}, {0, 2, true}},
         {}},
        {"on a later point",
         2,
         {{0, 2, true, 6, 1, 1, 0.25}, {0, 6, true, 10, 0, 1, 0.5}},
         {{0, 2, false, 6, 1, 0, 0.25}},
         {{0, 2, true}, {0, 6, true}},
         {{0, 2, true}}},
        {"between points",
         1.5,
         {{0, 2, true, 6, 0.5, 1, 0.25}},
         {{0, 2, false, 6, 0.5, 0, 0.25}},
         {{0, 2, true}},
         {{0, 2, true}}},
        {"after the last point",
         3.5,
         {{0, 10, true, 10, 0, 0, 0}},
         {{0, 10, false, 10, 0, 0, 0}},
         {{0, 10, true}},
         {{0, 10, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Points points;
        Rig<FloatAutomationEventSequencerProcessor> f;
        EXPECT_EQ(f.slice({startAt(&points.timeline, c.position)}), c.floatStart);
        EXPECT_FALSE(f.sequencer.playingClipAutomation()) << "a plain timeline is arrangement automation";
        EXPECT_EQ(points.timeline.slots[0], &f.sequencer);

        EXPECT_EQ(Rig<EnumAutomationEventSequencerProcessor>().slice({startAt(&points.timeline, c.position)}),
                  c.intStart);

        // Started and stopped at one time: the value in effect (the walk covers no beats), then what
        // the stop sends.
        const auto afterFirst = [](auto events) {
            events.erase(events.begin());
            return events;
        };
        Rig<FloatAutomationEventSequencerProcessor> fs;
        EXPECT_EQ(afterFirst(fs.slice({startAt(&points.timeline, c.position), stopAt()})), c.floatStop);
        EXPECT_EQ(points.timeline.slots[1], nullptr) << "a stop leaves the timeline";
        Rig<EnumAutomationEventSequencerProcessor> e;
        EXPECT_EQ(afterFirst(e.slice({startAt(&points.timeline, c.position), stopAt()})), c.intStop);
    }
}

// Between points a stop of a lane with a stop value jumps to it, inactive; after the last point
// the last value wins.
TEST(AutomationEventSequencer, StopValueReplacesTheFrozenSegment)
{
    Points points;
    Rig<FloatAutomationEventSequencerProcessor> f;
    f.sequencer.setStopValue(true, 0.25f);
    EXPECT_EQ(f.slice({startAt(&points.timeline, 1.5), stopAt()}).back(),
              (FloatEvent{0, 0.25, false, 0.25, 0, 0, 0}));
    EXPECT_EQ(f.slice({startAt(&points.timeline, 3.5), stopAt()}).back(),
              (FloatEvent{0, 10, false, 10, 0, 0, 0}));
}

// The walk sends each point at its frame, segments from phase 0; two points on one start send
// both at that frame, the first with no phase increase; past the last point nothing more comes.
TEST(AutomationEventSequencer, WalkSendsEachPointAtItsFrame)
{
    TestPoint a{0.5, 1}, b{1, 3}, c{1, 5}, d{1.5, 7};
    TestTimeline timeline;
    timeline.events = {&a, &b, &c, &d};
    Rig<FloatAutomationEventSequencerProcessor> rig;
    std::vector<std::pair<std::int64_t, FloatEvent>> seen; // absolute frame, event
    std::int64_t frame = 0;
    for (std::int32_t s = 0; s < 60; ++s) {
        auto events = rig.slice(
            s == 0 ? std::vector<ClipEvent>{startAt(&timeline, 0)} : std::vector<ClipEvent>{}, 1000);
        for (const FloatEvent& e : events)
            seen.push_back({frame + (e.time >> 8), e});
        frame += 1000;
    }
    const std::vector<std::pair<std::int64_t, FloatEvent>> expected = {
        {0, {0, 1, true, 1, 0, 0, 0}},     {12000, {0, 1, true, 3, 0, 2, 0}},
        {24000, {0, 3, true, 5, 0, 0, 0}}, {24000, {0, 5, true, 7, 0, 2, 0}},
        {36000, {0, 7, true, 7, 0, 0, 0}},
    };
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // A beat on a frame's start may count in the frame before.
        EXPECT_NEAR(double(seen[i].first), double(expected[i].first), 1) << i;
        FloatEvent e = seen[i].second;
        e.time = 0;
        EXPECT_EQ(e, expected[i].second) << i;
    }
}

// A clip's automation plays from its play start, folded into its loop: 4.75 + 0.25 beats into a
// loop of [0, 2) is beat 1; at the loop's end the value at the loop start comes again.
TEST(AutomationEventSequencer, ClipAutomationFoldsIntoItsLoop)
{
    TestPoint a{0.5, 2}, b{1.5, 6};
    TestClipAutomation clip;
    clip.points.events = {&a, &b};
    TestLoop loop{0, 2};
    clip.loop = &loop;
    clip.start = 0.25;
    Rig<FloatAutomationEventSequencerProcessor> rig;
    EXPECT_EQ(rig.slice({startAt(&clip, 4.75)}), (std::vector<FloatEvent>{{0, 2, true, 6, 0.5, 1, 0}}));
    EXPECT_TRUE(rig.sequencer.playingClipAutomation());
    // Beat 1.5 (point b) is 12000 frames on; the loop end at beat 2 another 12000.
    std::vector<FloatEvent> wrapped;
    for (std::int32_t s = 0; s < 24; ++s) {
        for (const FloatEvent& e : rig.slice({}, 1000))
            wrapped.push_back(e);
    }
    ASSERT_EQ(wrapped.size(), 2u);
    EXPECT_EQ(wrapped[0].startValue, 6) << "point b";
    EXPECT_EQ(wrapped[1].startValue, 2) << "the first point's value again at the wrap";
    EXPECT_EQ(wrapped[1].phasePerBeat, 0);
    rig.slice({stopAt()});
    EXPECT_FALSE(rig.sequencer.playingClipAutomation());
}

// After an edit of the played timeline the value in effect is sent again at time 0; a continuous
// lane whose timeline lost every point sends one inactive all-zero event.
TEST(AutomationEventSequencer, EditsResendTheValueInEffect)
{
    Points points;
    Rig<FloatAutomationEventSequencerProcessor> rig;
    rig.slice({startAt(&points.timeline, 1.5)});
    EXPECT_TRUE(rig.slice().empty()) << "nothing between points";
    points.points[1].value = 8;
    rig.sequencer.eventTimeChanged(&points.points[1], false);
    auto events = rig.slice();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].time, 0);
    EXPECT_EQ(events[0].endValue, 8);
    EXPECT_TRUE(events[0].automationActive);

    points.timeline.events.clear();
    rig.sequencer.muteAllEvents();
    EXPECT_EQ(rig.slice(), (std::vector<FloatEvent>{{0, 0, false, 0, 0, 0, 0}}));

    Rig<EnumAutomationEventSequencerProcessor> discrete;
    TestTimeline empty;
    EXPECT_TRUE(discrete.slice({startAt(&empty, 1)}).empty()) << "an empty timeline sends nothing";
    discrete.sequencer.muteAllEvents();
    EXPECT_TRUE(discrete.slice().empty());
}

// An input kind other than start and stop is dropped and counted; the play goes on.
TEST(AutomationEventSequencer, UnknownInputKindsAreDroppedAndCounted)
{
    Points points;
    Rig<BoolAutomationEventSequencerProcessor> rig;
    rig.slice({startAt(&points.timeline, 0.5), {0, 0, nullptr, 3, false}, {0, 0, nullptr, 7, false}});
    EXPECT_EQ(rig.sequencer.droppedInputs(), 2u);
    EXPECT_TRUE(rig.sequencer.isPlaying());
}

// A sequencer playing for 1,000 slices through points, loop wraps and edits allocates nothing.
TEST(AutomationEventSequencer, SlicesAllocateNothing)
{
    std::vector<TestPoint> points;
    for (std::int32_t i = 0; i < 16; ++i)
        points.emplace_back(i * 0.25, i % 3);
    TestClipAutomation clip;
    for (TestPoint& p : points)
        clip.points.events.push_back(&p);
    TestLoop loop{0, 1};
    clip.loop = &loop;
    Rig<FloatAutomationEventSequencerProcessor> rig;
    rig.slice({startAt(&clip, 0)});
    rig.input.writableBuffer().clear();
    AllocationTrap trap;
    for (std::int32_t s = 0; s < 1000; ++s) {
        if (s % 100 == 50)
            rig.sequencer.muteAllEvents();
        rig.sequencer.process(rig.transport.slice(97));
    }
    EXPECT_EQ(trap.allocations(), 0) << trap.report();
}

} // namespace
} // namespace engine

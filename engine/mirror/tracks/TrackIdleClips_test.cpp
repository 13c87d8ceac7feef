// A track whose lane holds clips idles while none plays or is due, and wakes in time: the notes its
// device chain receives are the same, slice for slice and frame for frame, as when it never idles.

#include "engine/mirror/tracks/TrackNode.h"

#include "engine/core/sequencing/NoteSequencingTestSupport.h"
#include "engine/core/sequencing/SequencingTestSupport.h"
#include "engine/core/testsupport/AllocationTrap.h"
#include "engine/mirror/testsupport/DocumentFixture.h"
#include "engine/mirror/timelines/EventNode.h"
#include "engine/mirror/timelines/EventTimelineNode.h"
#include "engine/mirror/timelines/TimelineNodes.h"
#include "engine/mirror/tracks/TrackGroupNode.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

namespace kvl::core {
namespace {

using engine::testsupport::AllocationTrap;
using engine::testsupport::TestTransport;

constexpr std::int32_t frames = 256;

// A note clip of 4 beats whose one note (key 60 + `key`) sounds from 0.5 to 2.5 of its beats.
InstrumentNoteClipEventNode* noteClip(double start, std::int32_t key)
{
    auto* notes = new InstrumentNoteEventTimelineNode(nullptr, nullptr);
    notes->childInserted(EventTimelineNode::eventsRow,
                         new InstrumentNoteEventNode(nullptr, 0.5, 2.0, nullptr, false, 60 + key, 0.8, 0.3),
                         0);
    auto* markers =
        new ClipCueMarkerTimelineNode(nullptr, nullptr, new LoopRegionEventNode(nullptr, 0.0, 4.0), false,
                                      new CueMarkerNode(nullptr, 0.0), new CueMarkerNode(nullptr, 4.0));
    auto* content = new InstrumentNoteClipContentTimelineNode(nullptr, markers, false, 0.0, notes);
    return new InstrumentNoteClipEventNode(nullptr, start, 4.0, content, ClipSettings{});
}

// One note event the device chain received: the slice, its frame time and what it is.
struct Heard
{
    std::int64_t slice;
    std::int32_t time;
    std::int32_t kind;
    std::int32_t key;
    bool operator==(const Heard&) const = default;
    friend void PrintTo(const Heard& h, std::ostream* out)
    {
        *out << "{slice " << h.slice << " time " << h.time << " kind " << h.kind << " key " << h.key << "}";
    }
};

// A track playing a lane of note clips, with an input delay of `delay` frames, driven slice by
// slice as the document drives it: the step before the slice, the routine if it has one, the step
// after; alone, or (`grouped`) in a track group, whose steps pass it by while it is parked.
struct ClipTrack
{
    explicit ClipTrack(const std::vector<double>& starts, std::int32_t delay = 0, bool grouped = false)
    {
        auto* timeline = new TrackTimelineNode(nullptr);
        lane = new ClipEventTimelineNode(nullptr, nullptr);
        timeline->childInserted(0, lane, 0);
        for (std::size_t i = 0; i < starts.size(); ++i)
            addClip(starts[i], std::int32_t(i));
        TrackNodeSetup setup;
        setup.format = {48000, frames};
        setup.timeline = timeline;
        setup.inputDelay = delay;
        track = std::make_unique<TrackNode>(nullptr, setup);
        track->prepare();
        track->attach(nullptr);
        if (grouped) {
            model.lists.lists[0].push_back(track.get());
            group = std::make_unique<TrackGroupNode>(nullptr, &model);
            group->buildChildren(true);
            group->installRunOrders();
        }
    }
    ~ClipTrack()
    {
        if (group) {
            group.reset(); // it deleted the track
            (void)track.release();
        }
    }

    void addClip(double start, std::int32_t key)
    {
        lane->childInserted(EventTimelineNode::eventsRow, noteClip(start, key), lane->eventCount());
    }

    void slice()
    {
        const engine::BlockContext& context = transport.slice(frames);
        TrackOrTrackGroupNode& steps = group ? static_cast<TrackOrTrackGroupNode&>(*group) : *track;
        steps.wakeIfDue(context);
        if (!track->processFunction().isNone())
            ++ran;
        if (group)
            group->processChildren(context);
        else
            track->processFunction()(context);
        for (const engine::NoteEvent& e : track->chainNoteMerge().output())
            heard.push_back({slices, e.time, e.kind, e.key});
        steps.postProcess(context);
        ++slices;
    }
    // Slices until the song position reaches `beat` (playing) or `count` slices (stopped).
    void playTo(double beat)
    {
        while (transport.song < beat)
            slice();
    }
    void run(std::int32_t count)
    {
        for (std::int32_t i = 0; i < count; ++i)
            slice();
    }

    TestTransport transport{48000, 120};
    ClipEventTimelineNode* lane = nullptr; // the timeline's
    std::unique_ptr<TrackNode> track;      // the group's once grouped
    testsupport::FakeTrackGroup model;
    std::unique_ptr<TrackGroupNode> group;
    std::vector<Heard> heard;
    std::int64_t slices = 0;
    std::int64_t ran = 0;
};

// A session played twice, with idling on and off: the same notes at the same frames, and fewer
// slices run with idling on.
struct Session
{
    const char* name;
    std::vector<double> starts;
    std::int32_t delay;
    std::function<void(ClipTrack&)> play;
};

const std::vector<Session> sessions = {
    {"clips separated by silence",
     {0.0, 12.0, 24.0},
     0,
     [](ClipTrack& t) {
         t.transport.start();
         t.playTo(36);
     }},
    {"the first clip far after the start, with a delay",
     {40.0},
     1000,
     [](ClipTrack& t) {
         t.transport.start();
         t.playTo(48);
     }},
    {"stopped, then started just before a clip",
     {8.0, 20.0},
     0,
     [](ClipTrack& t) {
         t.run(100);
         t.transport.jumpTo(7.9);
         t.run(100);
         t.transport.start();
         t.playTo(30);
         t.transport.stop();
         t.run(100);
     }},
    {"a jump back onto a clip, as a loop wraps",
     {8.0},
     0,
     [](ClipTrack& t) {
         t.transport.jumpTo(4.0);
         t.transport.start();
         for (std::int32_t round = 0; round < 3; ++round) {
             t.playTo(20);
             t.transport.jumpTo(8.0);
         }
         t.playTo(20);
     }},
    {"a jump into the middle of a clip",
     {0.0, 16.0},
     0,
     [](ClipTrack& t) {
         t.transport.start();
         t.playTo(10);
         t.transport.jumpTo(17.0);
         t.playTo(28);
     }},
};

TEST(TrackIdleClips, RendersTheSameNotesAsWithoutIdlingAndIdlesBetweenClips)
{
    for (const Session& session : sessions) {
        SCOPED_TRACE(session.name);
        ClipTrack awake(session.starts, session.delay);
        awake.track->setIdleAllowed(false);
        session.play(awake);
        ASSERT_FALSE(awake.heard.empty());
        EXPECT_EQ(awake.ran, awake.slices);
        for (const bool grouped : {false, true}) {
            SCOPED_TRACE(grouped ? "in a group" : "alone");
            ClipTrack idling(session.starts, session.delay, grouped);
            session.play(idling);
            EXPECT_EQ(idling.heard, awake.heard);
            EXPECT_LT(idling.ran, awake.slices * 3 / 4) << "it idles in the silent stretches";
        }
    }
}

TEST(TrackIdleClips, AClipPutOnAnEmptyLaneWakesTheTrackAndItsNoteSoundsOnTime)
{
    ClipTrack t({});
    t.transport.start();
    t.playTo(4);
    ASSERT_TRUE(t.track->isIdle());

    // Two beats ahead of the position: its note starts at 0.5 of its beats.
    const double start = 6.0;
    t.addClip(start, 0);
    EXPECT_FALSE(t.track->isIdle()) << "a clip on the lane wakes the track";
    t.playTo(10);
    ASSERT_FALSE(t.heard.empty());
    const Heard& first = t.heard.front();
    EXPECT_EQ(first.kind, 0);
    const double beatsPerFrame = 120.0 / 60 / 48000;
    // The transport started at beat 0 with the first slice.
    const double heardAt = double(first.slice * frames + (first.time >> 8)) * beatsPerFrame;
    EXPECT_NEAR(heardAt, start + 0.5, beatsPerFrame);
}

TEST(TrackIdleClips, IdlingAndWakingAllocateNothing)
{
    ClipTrack t({8.0, 16.0, 24.0, 32.0}, 500);
    t.transport.start();
    t.run(2); // the first slices may size what the sequencers keep
    t.heard.reserve(4096);
    AllocationTrap trap;
    t.run(1000);
    EXPECT_EQ(trap.allocations(), 0) << trap.report();
    EXPECT_LT(t.ran, t.slices) << "it idled";
}

} // namespace
} // namespace kvl::core

// A track whose lane holds clips idles while no clip plays or is due and, inside a playing note clip,
// while none of its notes sounds or is due; it wakes in time: the notes its device chain receives
// are the same, slice for slice and frame for frame, as when it never idles. A track with
// automation lanes idles while none of their points is due, and its parameters take the same
// values, slice for slice, as when it never idles.

#include "engine/mirror/tracks/TrackNode.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/sequencing/NoteSequencingTestSupport.h"
#include "engine/core/sequencing/SequencingTestSupport.h"
#include "engine/core/testsupport/AllocationTrap.h"
#include "engine/mirror/chains/TrackPartNodes.h"
#include "engine/mirror/messages/KavelCoreMessages.h"
#include "engine/mirror/messages/kavel_core/TrackLine.h"
#include "engine/mirror/messages/kavel_core/TransportLine.h"
#include "engine/mirror/parameters/ParameterTestSupport.h"
#include "engine/mirror/testsupport/DocumentFixture.h"
#include "engine/mirror/timelines/EventNode.h"
#include "engine/mirror/timelines/EventTimelineNode.h"
#include "engine/mirror/timelines/TimelineNodes.h"
#include "engine/mirror/tracks/TrackGroupNode.h"
#include "engine/mirror/transport/TransportTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

namespace kvl::mirror {
namespace {

using engine::testsupport::AllocationTrap;
using engine::testsupport::TestTransport;

constexpr std::int32_t frames = 256;

// What a note clip holds: its length on the lane, its content's loop (none when 0) and its notes
// (start and length in beats of the content), each of key 60 + the clip's key + its index.
struct ClipShape
{
    double length = 4.0;
    double loop = 0.0;
    std::vector<std::pair<double, double>> notes = {{0.5, 2.0}};
};

InstrumentNoteEventNode* note(double start, double length, std::int32_t key)
{
    return new InstrumentNoteEventNode(nullptr, start, length, nullptr, false, 60 + key, 0.8, 0.3);
}

// A note clip of the shape, its content's notes in `notesOut` when asked.
InstrumentNoteClipEventNode* noteClip(double start, std::int32_t key, const ClipShape& shape = {},
                                      InstrumentNoteEventTimelineNode** notesOut = nullptr)
{
    auto* notes = new InstrumentNoteEventTimelineNode(nullptr, nullptr);
    for (std::size_t i = 0; i < shape.notes.size(); ++i)
        notes->childInserted(EventTimelineNode::eventsRow,
                             note(shape.notes[i].first, shape.notes[i].second, key + std::int32_t(i)),
                             std::int64_t(i));
    const bool loops = shape.loop > 0;
    auto* markers = new ClipCueMarkerTimelineNode(
        nullptr, nullptr, new LoopRegionEventNode(nullptr, 0.0, loops ? shape.loop : shape.length), loops,
        new CueMarkerNode(nullptr, 0.0), new CueMarkerNode(nullptr, shape.length));
    auto* content = new InstrumentNoteClipContentTimelineNode(nullptr, markers, false, 0.0, notes);
    if (notesOut)
        *notesOut = notes;
    return new InstrumentNoteClipEventNode(nullptr, start, shape.length, content, ClipSettings{});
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
// after; alone, or (`grouped`) in a track group, whose steps pass it by while it is parked. The
// slices come from a test transport, or from the document's transport once `rig` is set.
struct ClipTrack
{
    explicit ClipTrack(const std::vector<double>& starts, std::int32_t delay = 0, bool grouped = false,
                       ClipShape shape = {})
        : shape(std::move(shape))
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
        lane->childInserted(EventTimelineNode::eventsRow, noteClip(start, key, shape, &lastNotes),
                            lane->eventCount());
    }

    void slice()
    {
        const engine::BlockContext& context = rig ? rig->slice(frames) : transport.slice(frames);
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
        if (automated)
            values.push_back(automated->targetValue());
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

    // An automation lane on a 0..10 parameter playing `points` (beat, value) as its arrangement
    // automation, the parameter's values `delay` frames late; its value is kept after each slice.
    void automate(std::vector<std::pair<double, double>> points, std::int32_t delay = 0)
    {
        bench = std::make_unique<parameter_tests::Bench>();
        ValueAtomSetup setup = bench->setup(0);
        DecimalValueAtomNode& node =
            bench->adopt(std::make_unique<DecimalValueAtomNode>(setup, DecimalValueSetup{0, 0, 10}));
        for (auto [beat, value] : points)
            automationPoints.push_back(std::make_unique<engine::testsupport::TestPoint>(beat, value));
        for (auto& point : automationPoints)
            arrangement.events.push_back(point.get());
        auto* automationLane =
            new AutomationLaneNode(nullptr, &arrangement, &node, node.createAutomationChain());
        automationLane->automationChain()->setDelay(delay);
        track->insertChild(core::line::track::relation::automationLanes, automationLane, 0);
        automated = &node;
        values.reserve(8192);
    }

    // Before the track, which deletes its automation lanes: the parameter and the points they play.
    std::unique_ptr<parameter_tests::Bench> bench;
    std::vector<std::unique_ptr<engine::testsupport::TestPoint>> automationPoints;
    engine::testsupport::TestTimeline arrangement;
    DecimalValueAtomNode* automated = nullptr;
    std::vector<double> values;

    ClipShape shape;
    TestTransport transport{48000, 120};
    std::unique_ptr<testsupport::TransportRig> rig;
    ClipEventTimelineNode* lane = nullptr;                // the timeline's
    InstrumentNoteEventTimelineNode* lastNotes = nullptr; // the last clip's
    std::unique_ptr<TrackNode> track;                     // the group's once grouped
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
    ClipShape shape = {};
};

// Plays the session with idling off, then on (alone and in a group): the same notes, and at most
// `share` of the slices run with idling on.
void expectSameNotesWithFewerSlices(const Session& session, double share)
{
    SCOPED_TRACE(session.name);
    ClipTrack awake(session.starts, session.delay, false, session.shape);
    awake.track->setIdleAllowed(false);
    session.play(awake);
    ASSERT_FALSE(awake.heard.empty());
    EXPECT_EQ(awake.ran, awake.slices);
    for (const bool grouped : {false, true}) {
        SCOPED_TRACE(grouped ? "in a group" : "alone");
        ClipTrack idling(session.starts, session.delay, grouped, session.shape);
        session.play(idling);
        EXPECT_EQ(idling.heard, awake.heard);
        EXPECT_LT(double(idling.ran), double(awake.slices) * share) << "it idles in the silent stretches";
    }
}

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
    for (const Session& session : sessions)
        expectSameNotesWithFewerSlices(session, 0.75);
}

// The demo song's shape: long clips whose looped content leaves gaps between short notes; the loop
// seams fall inside slices (the clips start off the slice grid).
const ClipShape longLooped{32.0, 3.3, {{0.0, 0.25}, {1.5, 0.3}}};
// A note held across the seam goes on tied: the track stays awake through it.
const ClipShape heldAcrossTheSeam{24.0, 3.3, {{0.2, 0.2}, {3.0, 0.6}}};
// No loop: the clip's last note is far before its end.
const ClipShape earlyNotesOnly{24.0, 0.0, {{0.5, 0.5}, {2.0, 0.5}}};

const std::vector<Session> notesInClips = {
    {"long looped clips with gaps between notes",
     {0.37, 40.11},
     0,
     [](ClipTrack& t) {
         t.transport.start();
         t.playTo(76);
     },
     longLooped},
    {"the same with a delay of 1000 frames",
     {0.37},
     1000,
     [](ClipTrack& t) {
         t.transport.start();
         t.playTo(34);
     },
     longLooped},
    {"a note held across the loop seam",
     {0.37},
     0,
     [](ClipTrack& t) {
         t.transport.start();
         t.playTo(26);
     },
     heldAcrossTheSeam},
    {"notes only at the start of a long clip, then the next clip",
     {0.0, 24.0},
     0,
     [](ClipTrack& t) {
         t.transport.start();
         t.playTo(50);
     },
     earlyNotesOnly},
    {"a clip ends while the track idles in it, and a clip is put on the lane later",
     {0.0},
     0,
     [](ClipTrack& t) {
         t.transport.start();
         t.playTo(30);
         t.addClip(34.0, 1);
         t.playTo(40);
     },
     earlyNotesOnly},
    {"jumps into the middle of a playing clip and between notes",
     {0.37},
     0,
     [](ClipTrack& t) {
         t.transport.start();
         t.playTo(6);
         t.transport.jumpTo(10.9);
         t.playTo(14);
         t.transport.jumpTo(2.0);
         t.playTo(20);
     },
     longLooped},
};

TEST(TrackIdleClips, IdlesBetweenTheNotesOfAPlayingClipAndRendersTheSameNotes)
{
    for (const Session& session : notesInClips)
        expectSameNotesWithFewerSlices(session, 0.75);
}

TEST(TrackIdleClips, ALoopWrapOfTheDocumentsTransportInsideASliceRendersTheSameNotes)
{
    // The arrangement loop from 4 to 7.3: its end falls inside a slice of 256 frames.
    testsupport::FixedLoop loop(4.0, 3.3, true);
    const auto play = [&](ClipTrack& t) {
        t.rig = std::make_unique<testsupport::TransportRig>(48000);
        t.rig->node.setLoopRegion(&loop);
        t.rig->send(kvl::core::line::transport::message::playbackStartTime,
                    engine::Arguments::withDouble(0.0));
        t.rig->send(kvl::core::line::transport::message::readyToStart);
        t.run(3000); // about ten rounds of the loop
    };
    ClipTrack awake({0.37}, 0, false, longLooped);
    awake.track->setIdleAllowed(false);
    play(awake);
    ClipTrack idling({0.37}, 0, true, longLooped);
    play(idling);
    ASSERT_FALSE(awake.heard.empty());
    EXPECT_EQ(idling.heard, awake.heard);
    EXPECT_LT(idling.ran, idling.slices * 3 / 4);
}

TEST(TrackIdleClips, ANoteEditedInThePlayingClipWakesTheTrackAndSoundsOnTime)
{
    const double beatsPerFrame = 120.0 / 60 / 48000;
    const auto heardAt = [&](const Heard& h) {
        return double(h.slice * frames + (h.time >> 8)) * beatsPerFrame;
    };
    // A long clip whose only note ends early: the track idles inside it.
    const ClipShape shape{32.0, 0.0, {{0.0, 0.5}}};
    for (const bool move : {false, true}) {
        SCOPED_TRACE(move ? "a note moved" : "a note put in");
        ClipTrack t({0.0}, 0, true, shape);
        t.transport.start();
        t.playTo(4);
        ASSERT_TRUE(t.track->isIdle());
        t.heard.clear();
        // Half a beat ahead of the position: within the margin only after the edit.
        const double at = t.transport.song + 0.5;
        if (move) {
            const std::unique_ptr<engine::Arguments> time(engine::Arguments::withDouble(at));
            t.lastNotes->event(0)->applyAttribute(core::messages::temporal_event::time, time.get());
        } else {
            t.lastNotes->childInserted(EventTimelineNode::eventsRow, note(at, 0.5, 5), 1);
        }
        const std::int64_t ran = t.ran;
        t.slice();
        EXPECT_EQ(t.ran, ran + 1) << "the edit wakes the track for the next slice";
        t.playTo(at + 1);
        ASSERT_FALSE(t.heard.empty());
        EXPECT_EQ(t.heard.front().kind, 0);
        EXPECT_NEAR(heardAt(t.heard.front()), at, 2 * beatsPerFrame);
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

// A long looped clip ends while the track idles between its notes (its sequencers run in the step
// before the slice): the auto-monitor knows in every slice, as awake, whether a clip plays, so that
// arming the track with live audio input afterwards turns monitoring on.
TEST(TrackIdleClips, TheAutoMonitorFollowsAClipEndingWhileTheTrackIdles)
{
    std::vector<bool> awakeClipPlaying;
    for (const bool idling : {false, true}) {
        SCOPED_TRACE(idling ? "idling" : "awake");
        ClipTrack t({0.37}, 0, false, longLooped);
        t.track->setIdleAllowed(idling);
        std::vector<bool> clipPlaying;
        t.transport.start();
        while (t.transport.song < 34.0) {
            t.slice();
            clipPlaying.push_back(t.track->autoMonitor().isClipPlaying());
        }
        ASSERT_TRUE(std::find(clipPlaying.begin(), clipPlaying.end(), true) != clipPlaying.end());
        if (idling) {
            EXPECT_EQ(clipPlaying, awakeClipPlaying);
            EXPECT_LT(t.ran, t.slices) << "it idled";
        } else {
            awakeClipPlaying = clipPlaying;
        }
        t.track->autoMonitor().setAudioInputLive(true);
        std::unique_ptr<engine::Arguments> arm(engine::Arguments::withBool(true));
        t.track->applyAttribute(core::messages::track::arm, arm.get());
        t.run(2);
        EXPECT_TRUE(t.track->autoMonitor().output()) << "armed, with no clip playing, it monitors";
    }
}

// Between clips, and inside a playing looped clip between its notes (where the sequencers run in
// the step before the slice).
TEST(TrackIdleClips, IdlingAndWakingAllocateNothing)
{
    for (const bool insideAClip : {false, true}) {
        SCOPED_TRACE(insideAClip ? "inside a playing clip" : "between clips");
        ClipTrack t =
            insideAClip ? ClipTrack({0.37}, 0, false, longLooped) : ClipTrack({8.0, 16.0, 24.0, 32.0}, 500);
        t.transport.start();
        t.run(2); // the first slices may size what the sequencers keep
        t.heard.reserve(4096);
        AllocationTrap trap;
        t.run(1000);
        EXPECT_EQ(trap.allocations(), 0) << trap.report();
        EXPECT_LT(t.ran, t.slices) << "it idled";
    }
}

// Sessions with an automation lane: played with idling off, then on (alone and in a group), the
// parameter takes the same values in every slice and the notes are the same; fewer slices run.
struct AutomatedSession
{
    const char* name;
    std::vector<double> starts; // clips on the lane
    std::vector<std::pair<double, double>> points;
    std::int32_t delay; // the parameter's automation delay, frames
    std::function<void(ClipTrack&)> play;
    ClipShape shape = {};
};

TEST(TrackIdleAutomation, IdlesWhileNoPointIsDueAndTheParameterFollowsAsAwake)
{
    const auto playTo = [](double beat) {
        return [beat](ClipTrack& t) {
            t.transport.start();
            t.playTo(beat);
        };
    };
    const std::vector<AutomatedSession> automatedSessions = {
        // Ramps between far points (the value moves every slice while the track idles), a step,
        // flat stretches.
        {"ramps and steps, no clips", {}, {{0, 0}, {8, 1}, {12, 1}, {12.001, 0.3}, {28, 0.9}}, 0, playTo(32)},
        {"a point behind a parameter delay", {}, {{2, 0.2}, {10, 0.8}, {20, 0.1}}, 3000, playTo(24)},
        {"stopped, a jump, started again",
         {},
         {{4, 0.5}, {16, 1}},
         0,
         [](ClipTrack& t) {
             t.transport.start();
             t.playTo(10);
             t.transport.stop();
             t.run(200);
             t.transport.jumpTo(2);
             t.run(50);
             t.transport.start();
             t.playTo(20);
         }},
        {"with note clips between the points", {2.0, 14.0}, {{0, 0}, {9, 1}, {20, 0.5}}, 0, playTo(24)},
        {"inside a long looped clip",
         {0.37},
         {{0, 0.1}, {5, 0.6}, {11, 0.6}, {13, 0.2}},
         0,
         playTo(16),
         ClipShape{16.0, 4.0, {{0.0, 0.25}, {2.5, 0.25}}}},
    };
    for (const AutomatedSession& session : automatedSessions) {
        SCOPED_TRACE(session.name);
        ClipTrack awake(session.starts, 0, false, session.shape);
        awake.automate(session.points, session.delay);
        awake.track->setIdleAllowed(false);
        session.play(awake);
        EXPECT_EQ(awake.ran, awake.slices);
        ASSERT_GT(*std::max_element(awake.values.begin(), awake.values.end()), 0.0) << "the lane played";
        for (const bool grouped : {false, true}) {
            SCOPED_TRACE(grouped ? "in a group" : "alone");
            ClipTrack idling(session.starts, 0, grouped, session.shape);
            idling.automate(session.points, session.delay);
            session.play(idling);
            ASSERT_EQ(idling.values.size(), awake.values.size());
            for (std::size_t i = 0; i < awake.values.size(); ++i)
                ASSERT_EQ(idling.values[i], awake.values[i])
                    << "slice " << i << " differs by " << idling.values[i] - awake.values[i];
            EXPECT_EQ(idling.heard, awake.heard);
            EXPECT_LT(double(idling.ran), double(awake.slices) * 0.75) << "it idles between the points";
        }
    }
}

// Points a few slices apart keep the track awake.
TEST(TrackIdleAutomation, DensePointsKeepTheTrackAwake)
{
    std::vector<std::pair<double, double>> dense;
    for (std::int32_t i = 0; i < 200; ++i)
        dense.push_back({i * 0.05, (i % 7) / 7.0});
    ClipTrack t({}, 0);
    t.automate(dense);
    t.transport.start();
    t.playTo(9);
    EXPECT_EQ(t.ran, t.slices);
}

TEST(TrackIdleAutomation, IdlingWithALaneAllocatesNothing)
{
    ClipTrack t({}, 0);
    t.automate({{0, 0}, {30, 1}, {60, 0.5}, {90, 1}}, 500);
    t.transport.start();
    t.run(2);
    AllocationTrap trap;
    t.run(1000);
    EXPECT_EQ(trap.allocations(), 0) << trap.report();
    EXPECT_LT(t.ran, t.slices) << "it idled";
}

} // namespace
} // namespace kvl::mirror

#include "engine/core/sequencing/TrackSequencerProcessor.h"

#include "engine/core/sequencing/LaunchGrid.h"
#include "engine/core/sequencing/SequencingTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace engine {
namespace {

using testsupport::TestClip;
using testsupport::TestSlot;
using testsupport::TestTrackHost;
using testsupport::TestTransport;

// Pins which quantisation values accept a grid point. Read down the table, 2 accepts bars 0 and -8
// but not 4, 3 also accepts bar 4, 4 also bars 6 and -2, and 5 the odd bar -3 too; 6 to 9 then
// narrow down inside the bar, from beat 2 to a single tick.
TEST(LaunchGridTest, QuantisationsQualifyTheirGridPoints)
{
    struct Case
    {
        std::int32_t bar, beat, tick;
        std::vector<std::int32_t> qualifying; // of 1 to 9
    };
    const Case cases[] = {
        {0, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {4, 0, 0, {1, 3, 4, 5, 6, 7, 8, 9}},
        {6, 0, 0, {1, 4, 5, 6, 7, 8, 9}},
        {-8, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9}}, // negative bars by their low bits
        {-3, 0, 0, {1, 5, 6, 7, 8, 9}},
        {-2, 0, 0, {1, 4, 5, 6, 7, 8, 9}},
        {1, 2, 0, {1, 6, 7, 8, 9}},
        {1, 1, 0, {1, 7, 8, 9}},
        {1, 1, 2, {1, 8, 9}},
        {1, 1, 3, {1, 9}},
    };
    for (const Case& c : cases) {
        const TickRecord point{0, 0.0, c.bar, std::int16_t(c.beat), std::int16_t(c.tick), 0.0f};
        std::vector<std::int32_t> got;
        // Collected in ascending order, so the vector compares directly with the ascending lists
        // in the table.
        for (std::int32_t q = 1; q <= 9; ++q)
            if (qualifiesForLaunch(q, point))
                got.push_back(q);
        EXPECT_EQ(got, c.qualifying) << c.bar << ":" << c.beat << ":" << c.tick;
    }
    EXPECT_TRUE(qualifiesForLaunch(42, TickRecord{0, 0.0, 1, 1, 1, 0.0f})) << "unknown values always qualify";
}

// A moved point must keep bar, beat and tick normalised in both directions. Adding 0.5 beats (two
// ticks) to bar 1, beat 3, tick 2 overflows the tick and then the beat, giving bar 2, beat 0, tick
// 0; taking 0.25 from bar 1 borrows down to bar 0, beat 3, tick 3.
TEST(LaunchGridTest, MovingAPointCarriesAndBorrowsThroughTheTimeSignature)
{
    BlockContext context; // 4/4, sixteenth ticks
    struct Case
    {
        TickRecord from;
        double beats;
        std::int32_t bar, beat, tick;
    };
    const Case cases[] = {
        {{0, 4.0, 1, 0, 0, 0}, 2.0, 1, 2, 0},   {{0, 7.5, 1, 3, 2, 0}, 0.5, 2, 0, 0},
        {{0, 4.0, 1, 0, 0, 0}, -0.25, 0, 3, 3}, {{0, 0.0, 0, 0, 0, 0}, -2.0, -1, 2, 0},
        {{0, 0.0, 0, 0, 0, 0}, 8.1, 2, 0, 0}, // 32.4 ticks truncate to 32
    };
    for (const Case& c : cases) {
        const TickRecord moved = moveGridPoint(c.from, c.beats, context);
        EXPECT_EQ(moved.bar, c.bar) << c.beats;
        EXPECT_EQ(moved.beatInBar, c.beat) << c.beats;
        EXPECT_EQ(moved.tickInBeat, c.tick) << c.beats;
        // The beat keeps the exact sum even where the ticks were truncated: 8.1 here, although the
        // bar and tick fields stand at 8. The frame time is left as it was.
        EXPECT_DOUBLE_EQ(moved.beat, c.from.beat + c.beats);
        EXPECT_EQ(moved.time, c.from.time);
    }
}

using Command = testsupport::PlayedCommand;

// The track sequencer on a transport at 48 kHz and 120 beats a minute (a sixteenth every 6000
// frames) in slices of 1000 frames; `until` runs slices up to a song position and keeps every
// command.
struct TrackFixture : ::testing::Test
{
    TrackFixture()
    {
        sequencer.setHost(&host);
        for (TestSlot& slot : slots)
            host.slots.push_back(&slot);
        commands.reserve(1024);
    }
    // Processes one slice and appends its events. At 24000 frames a beat a slice covers 1/24 beat,
    // so a sixteenth grid point falls in every sixth slice.
    void run()
    {
        const BlockContext& c = transport.slice(frames);
        sequencer.process(c);
        for (const ClipEvent& e :
             *static_cast<const EventBuffer<ClipEvent>*>(resolvedEventBuffer(sequencer.getOutport(0))))
            commands.push_back(Command::of(e, c));
    }
    void until(double song)
    {
        // The tolerance absorbs rounding in the summed slice lengths, which could otherwise run
        // one slice too many. The slice beginning at `song` is not run, so an event due exactly
        // there is still to come.
        while (transport.song < song - 1e-9)
            run();
    }
    // The commands of a kind.
    std::vector<Command> of(std::int32_t kind) const
    {
        std::vector<Command> found;
        for (const Command& c : commands)
            if (c.kind == kind)
                found.push_back(c);
        return found;
    }
    // A new sequencer on a new transport (table tests).
    void reset()
    {
        // The processor cannot be assigned, so it is destroyed and rebuilt in place. The new one
        // has no host until setHost, and the host keeps its slots and settings; only its notices
        // are cleared.
        sequencer.~TrackSequencerProcessor();
        new (&sequencer) TrackSequencerProcessor();
        sequencer.setHost(&host);
        host.notices.clear();
        transport = TestTransport{48000, 120};
        commands.clear();
    }
    // Runs the first slice and drops its commands, so the grid point at `song` has passed before a
    // test queues anything. A clip that may start on any sixteenth, queued after playFrom(0),
    // therefore launches at 0.25 and not at 0.
    void playFrom(double song)
    {
        transport.song = song;
        transport.start();
        run();
        commands.clear();
    }

    static constexpr std::int32_t frames = 1000;
    TestTransport transport{48000, 120};
    TestTrackHost host;
    TestSlot slots[4];
    TrackSequencerProcessor sequencer;
    std::vector<Command> commands;
};

TEST_F(TrackFixture, ABarQuantisedLaunchMidBarStartsAtTheNextBarLine)
{
    TestClip clip(0, 4);
    clip.quantization = 5;
    clip.loop.loopEnabled = true;
    clip.loop.loopLength = 4;
    playFrom(0);
    // Queued at 1.5, between the bar lines at 0 and 4, so the launch has to wait for 4.0.
    until(1.5);
    sequencer.queueLaunchClip(&clip);
    until(6);
    const auto launches = of(0);
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_DOUBLE_EQ(launches[0].song, 4.0);
    EXPECT_EQ(launches[0].target, &clip);
    EXPECT_EQ(launches[0].position, 0.0);
    EXPECT_EQ(sequencer.mode(), TrackSequencerProcessor::clipMode);
    EXPECT_FALSE(sequencer.followAction().armed) << "a looping clip without delay arms nothing";
}

// With its loop start 2 beats after its play start, the clip should reach the loop start on a bar
// line. Requested at 0.5, it can still start at 2.0 with offset 0 and arrive at 4.0. Requested at
// 2.5, that point has gone, so it starts on the bar line itself, already 2 beats in.
TEST_F(TrackFixture, ALoopStartReferenceLaunchesEarlyOrLateWithTheMatchingOffset)
{
    struct Case
    {
        double requestedAt;
        double launchedAt;
        double offset;
    };
    for (const Case& c : {Case{0.5, 2.0, 0.0}, Case{2.5, 4.0, 2.0}}) {
        reset();
        TestClip clip(0, 8);
        clip.quantization = 5;
        clip.loopStartReference = true;
        clip.loop = {true, 2.0, 4.0, 0.0, 8.0};
        playFrom(0);
        until(c.requestedAt);
        sequencer.queueLaunchClip(&clip);
        until(6);
        const auto launched = of(0);
        ASSERT_EQ(launched.size(), 1u) << c.requestedAt;
        EXPECT_DOUBLE_EQ(launched[0].song, c.launchedAt) << c.requestedAt;
        EXPECT_DOUBLE_EQ(launched[0].position, c.offset) << c.requestedAt;
    }
}

TEST_F(TrackFixture, ANonLoopingClipArmsItsFollowActionAtItsEndOrEarlierDelayAndAtLeastAQuarterBeatOn)
{
    struct Case
    {
        double length;
        double delay;
        double stopAt;
    };
    const Case cases[] = {{8.0, 0.0, 12.0}, {0.1, 0.0, 4.25}, {8.0, 3.0, 7.0}, {8.0, 9.0, 12.0}};
    for (const Case& c : cases) {
        TestClip clip(0, c.length);
        clip.quantization = 5;
        clip.follow = 0; // stop
        clip.followDelay = c.delay;
        reset();
        playFrom(1.0);
        sequencer.queueLaunchClip(&clip);
        until(14);
        const auto stops = of(1);
        ASSERT_EQ(stops.size(), 1u) << c.length << " " << c.delay;
        EXPECT_DOUBLE_EQ(stops[0].song, c.stopAt) << c.length << " " << c.delay;
        EXPECT_EQ(sequencer.mode(), TrackSequencerProcessor::stoppedMode);
    }
}

// Launched at 4 with a delay of 6, the clip has its follow action due at beat 10, which a loop
// ending at 8 never reaches. On the jump back to 0 the due point moves by the loop length, 10 - 8
// = 2.
TEST_F(TrackFixture, AFollowActionMovesBackOneLoopLengthWhenTheArrangementLoopWraps)
{
    TestClip clip(0, 4), next(0, 4);
    clip.quantization = 5;
    clip.loop = {true, 0, 4, 0, 4};
    clip.follow = 3; // play next
    clip.followDelay = 6;
    slots[0].held = &clip;
    slots[1].held = &next;
    transport.loopEnabled = true;
    transport.loopEnd = 8;
    playFrom(3.0);
    sequencer.queueLaunchClip(&clip);
    until(8);
    ASSERT_EQ(of(0).size(), 1u);
    EXPECT_EQ(sequencer.followAction().at.bar, 2); // beat 10
    transport.jumpTo(0);
    until(4);
    const auto launches = of(0);
    ASSERT_EQ(launches.size(), 2u);
    EXPECT_EQ(launches[1].target, &next);
    EXPECT_DOUBLE_EQ(launches[1].song, 2.0) << "the place of beat 10 in the loop";
}

// Stopping the transport ends the recording's activity but not its mode: the stop event is written
// and isActive turns false, while mode still answers recordingMode.
TEST_F(TrackFixture, StoppingTheTransportWritesTheStopAtZeroAndASlotRecordingKeepsItsMode)
{
    playFrom(0);
    sequencer.queueRecordIntoSlot(&slots[2]);
    until(5);
    ASSERT_EQ(of(7).size(), 1u);
    EXPECT_EQ(of(7)[0].target, &slots[2]);
    EXPECT_EQ(sequencer.mode(), TrackSequencerProcessor::recordingMode);
    transport.stop();
    run();
    const auto stops = of(8);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(commands.back().kind, 8);
    EXPECT_EQ(sequencer.mode(), TrackSequencerProcessor::recordingMode);
    EXPECT_FALSE(sequencer.isActive());

    // The arrangement too: stopped at 0 of the slice in which the transport stops.
    sequencer.queueLaunchArrangement();
    // With the transport at rest the launch runs in this slice and writes 5; the start event, 3,
    // follows in the first slice after the transport starts.
    run();
    EXPECT_EQ(commands.back().kind, 5);
    transport.start();
    run();
    EXPECT_EQ(commands.back().kind, 3);
    transport.stop();
    commands.clear();
    run();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].kind, 4);
}

// A stop needs no grid point while the transport rests, but a clip does and stays pending.
// Queueing none replaces the waiting clip, so a single notice, with no subject, reaches the host.
TEST_F(TrackFixture, LaunchingNoneWhileStoppedRunsAtOnceAndAClipWaitsForTheTransport)
{
    TestClip clip(0, 4);
    clip.quantization = 1;
    clip.loop = {true, 0, 4, 0, 4};
    sequencer.queueLaunchClip(&clip);
    run();
    EXPECT_NE(sequencer.pendingAction(), nullptr);
    sequencer.queueLaunchClip(nullptr);
    run();
    EXPECT_EQ(sequencer.pendingAction(), nullptr);
    ASSERT_EQ(host.notices.size(), 1u);
    EXPECT_EQ(host.notices[0].subject, nullptr);

    sequencer.queueLaunchClip(&clip);
    transport.start();
    until(1);
    const auto launches = of(0);
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_DOUBLE_EQ(launches[0].song, 0.0);
}

// The stop event names no target, because the sequencer has let go of the clip by the time the
// next slice writes it.
TEST_F(TrackFixture, AClipRemovedWhilePlayingStopsAtZeroOfTheNextSlice)
{
    TestClip clip(0, 4);
    clip.loop = {true, 0, 4, 0, 4};
    playFrom(0);
    sequencer.queueLaunchClip(&clip);
    until(1);
    ASSERT_EQ(of(0).size(), 1u);
    sequencer.clipRemoved(&clip);
    commands.clear();
    run();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].kind, 1);
    EXPECT_EQ(commands[0].target, nullptr);
    EXPECT_EQ(sequencer.mode(), TrackSequencerProcessor::stoppedMode);
    EXPECT_EQ(sequencer.clip(), nullptr);
}

TEST_F(TrackFixture, ABeatTimeLaunchWithoutAClipIsAStop)
{
    TestClip clip(0, 4);
    clip.loop = {true, 0, 4, 0, 4};
    playFrom(0);
    sequencer.queueLaunchClip(&clip);
    until(1);
    sequencer.queueLaunchClipFromBeatTime(nullptr, 3.0, 1);
    until(5);
    const auto stops = of(1);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_DOUBLE_EQ(stops[0].song, 4.0) << "at the document's quantisation (a bar)";
    EXPECT_EQ(sequencer.mode(), TrackSequencerProcessor::stoppedMode);
}

// c0 launches at 0.25 and c1 replaces it at 0.5, before c0 ends at 1.25. c1 is one beat long, so
// its follow action falls at 1.5. Action 2 goes back to the clip launched before, while 3 to 9
// take the clip the slot lookup answers.
TEST_F(TrackFixture, FollowActionsLaunchWhatTheSlotsAnswer)
{
    TestClip c0(0, 1), c1(0, 1), c2(0, 1);
    slots[0].held = &c0;
    slots[1].held = &c1;
    slots[2].held = &c2;
    struct Case
    {
        std::int32_t action;
        const SequencedClip* launched; // after c0 then c1 were launched; null: none launched
        bool stops;
    };
    const Case cases[] = {
        {0, nullptr, true}, {1, nullptr, false}, {2, &c0, false}, {3, &c2, false}, {4, &c0, false},
        {5, &c0, false},    {6, &c2, false},     {7, &c0, false}, {8, &c0, false}, {9, &c2, false},
    };
    for (const Case& c : cases) {
        reset();
        c0.follow = 1; // only c1's action runs: c0 is relaunched past its end below
        c1.follow = c.action;
        playFrom(0);
        sequencer.queueLaunchClip(&c0);
        until(0.5);
        sequencer.queueLaunchClip(&c1);
        until(0.75);
        ASSERT_EQ(of(0).size(), 2u) << c.action;
        commands.clear();
        until(2);
        const auto launches = of(0);
        if (c.launched) {
            ASSERT_EQ(launches.size(), 1u) << c.action;
            // The event carries an EngineNode pointer, so the expected clip is cast to that base
            // before the addresses are compared.
            EXPECT_EQ(launches[0].target, dynamic_cast<const EngineNode*>(c.launched)) << c.action;
            EXPECT_DOUBLE_EQ(launches[0].song, 1.5) << c.action;
        } else {
            EXPECT_TRUE(launches.empty()) << c.action;
        }
        // Launching another clip also stops c1, so both outcomes give exactly one stop event.
        // Action 1 gives none here; it shows as a notice to the host.
        EXPECT_EQ(of(1).size(), c.stops || c.launched ? 1u : 0u) << c.action;
        if (c.action == 1) {
            ASSERT_FALSE(host.notices.empty());
            EXPECT_EQ(host.notices.back().kind, TestTrackHost::returnToArrangement);
        }
    }
}

TEST_F(TrackFixture, PostRecordingActionsPlayTheRecordingOrRecordTheNextSlot)
{
    host.postActionTime = 2;
    host.documentQuantization = 7;
    TestClip recorded(0, 2);
    recorded.loop = {true, 0, 2, 0, 2};

    host.postAction = 1; // play recorded
    playFrom(0);
    sequencer.queueRecordIntoSlot(&slots[1]); // starts at the next beat, 1.0
    until(1.5);
    // The slot must hold the clip before the post-recording action looks there at 3.0, two beats
    // after the recording began at 1.0.
    slots[1].held = &recorded;
    until(4);
    ASSERT_EQ(of(0).size(), 1u);
    EXPECT_EQ(of(0)[0].target, &recorded);
    EXPECT_DOUBLE_EQ(of(0)[0].song, 3.0);
    EXPECT_EQ(of(8).size(), 1u) << "the recording stops as the clip starts";

    host.postAction = 2; // record into the next free slot
    commands.clear();
    // Slot 1 still holds the clip, and the next recording goes to slot 2. Starts lie 2 beats apart
    // from 4.0 at the earliest, so a third cannot fall before 8, where the run ends.
    sequencer.queueRecordIntoSlot(&slots[1]);
    until(8);
    const auto starts = of(7);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0].target, &slots[1]);
    EXPECT_EQ(starts[1].target, &slots[2]);
    EXPECT_DOUBLE_EQ(starts[1].song, starts[0].song + 2);
    slots[1].held = nullptr;
}

// The changed loop length is noticed at the next grid point, 1.0. The relaunch keeps the original
// launch position, so the clip resumes at 1.0 - 0.25 = 0.75 instead of starting over.
TEST_F(TrackFixture, ALaunchedClipWhoseLoopChangesIsRelaunchedWhereItPlays)
{
    TestClip clip(0, 8);
    clip.loop = {true, 0, 4, 0, 8};
    playFrom(0);
    sequencer.queueLaunchClip(&clip);
    until(1);
    clip.loop.loopLength = 2;
    until(2);
    const auto launches = of(0);
    ASSERT_EQ(launches.size(), 2u);
    EXPECT_DOUBLE_EQ(launches[1].song, 1.0);
    EXPECT_DOUBLE_EQ(launches[1].position, 0.75) << "launched at the grid point 0.25";
    EXPECT_DOUBLE_EQ(sequencer.launchPosition(), 0.25);
}

// Covers the arrangement at rest, across a jump and while recording. At rest a jump is reported as
// a position change, 6; while playing it becomes a stop followed by a start at the new position,
// in that order within one slice.
TEST_F(TrackFixture, TheArrangementFollowsTheTransportJumpsAndRecording)
{
    sequencer.synchronise(TrackSequencerProcessor::arrangementMode, nullptr, true);
    transport.jumpTo(3);
    run();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].kind, 6);
    EXPECT_EQ(commands[0].position, 3.0);

    commands.clear();
    playFrom(4); // the start of the arrangement at 4 went with the first slice
    transport.jumpTo(16);
    run();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].kind, 4);
    EXPECT_EQ(commands[1].kind, 3);
    EXPECT_EQ(commands[1].position, 16.0);

    // An armed track that does not keep its arrangement stops it while recording.
    sequencer.setKeepArrangementWhileRecording(false);
    transport.recording = true;
    commands.clear();
    run();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].kind, 4);
    transport.recording = false;
    commands.clear();
    run();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].kind, 3);
}

} // namespace
} // namespace engine

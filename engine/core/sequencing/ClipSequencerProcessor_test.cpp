/*
 * Drives the sequencer slice by slice with lane commands and checks the launches, stops and audio
 * flags it writes. send() queues commands for the next slice, run() processes that slice and
 * appends its output to written and audio, and until() repeats run() up to a song beat. Both lists
 * grow over the whole test, so expectations cover everything since its start. A beat is 24000
 * frames here, so a slice spans 1/24 beat.
 */
#include "engine/core/sequencing/ClipSequencerProcessor.h"

#include "engine/core/sequencing/SequencingTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace engine {
namespace {

using testsupport::TestClip;
using testsupport::TestTimeline;
using testsupport::TestTransport;

using Written = testsupport::PlayedCommand;

// The clip sequencer behind a test source of lane commands, on a transport at 48 kHz and 120
// beats a minute in slices of 1000 frames.
struct ClipFixture : ::testing::Test
{
    ClipFixture()
    {
        sequencer.connectInport(0, &input);
        sequencer.setArrangementTimeline(&arrangement);
        transport.start();
    }
    void send(std::int32_t kind, EngineNode* target = nullptr, std::int32_t frame = 0)
    {
        // Event times are 24.8 fixed point, hence the factor 256.
        input.writable<ClipEvent>().push({frame * 256, 0.0, target, kind, kind >= 3});
    }
    void run()
    {
        const BlockContext& c = transport.slice(1000);
        sequencer.process(c);
        // A command lasts one slice; left in the buffer, it would be handled again in the next.
        input.writableBuffer().clear();
        for (const ClipEvent& e :
             *static_cast<const EventBuffer<ClipEvent>*>(resolvedEventBuffer(sequencer.getOutport(0))))
            written.push_back(Written::of(e, c));
        // The value carried over from the slice before is skipped, so audio holds only changes
        // written in this slice.
        for (const BoolEvent& e :
             *static_cast<const EventBuffer<BoolEvent>*>(resolvedEventBuffer(sequencer.getOutport(1))))
            if (e.time != carriedEventTime)
                audio.push_back(e.value);
    }
    void until(double song)
    {
        // The tolerance absorbs rounding in the summed slices, which could otherwise add one more
        // slice at the target beat.
        while (transport.song < song - 1e-9)
            run();
    }

    TestTransport transport{48000, 120};
    TestTimeline arrangement;
    EventOutport input{PortKind::clipLane, 64};
    ClipSequencerProcessor sequencer;
    std::vector<Written> written;
    std::vector<bool> audio;
};

TEST_F(ClipFixture, OverlappingClipsPlayOneAtATimeAndTheNextStopsThePrevious)
{
    TestClip a(0, 4), b(2, 4);
    arrangement.events = {&a, &b};
    send(3);
    until(8);
    // The first clip would end at beat 4, but its record goes when the second starts at 2, so no
    // stop appears at 4. The second ends at 2 + 4 = 6.
    EXPECT_EQ(written, (std::vector<Written>{{0, 0.0, &a, 0.0, true},
                                             {1, 2.0, nullptr, 0.0, true},
                                             {0, 2.0, &b, 0.0, true},
                                             {1, 6.0, nullptr, 0.0, true}}));
    EXPECT_EQ(arrangement.slots[0], &sequencer);
    send(4);
    run();
    EXPECT_EQ(written.size(), 4u) << "stopping with no clip playing writes nothing";
    EXPECT_EQ(arrangement.slots[0], nullptr);
}

TEST_F(ClipFixture, StartingInsideAClipLaunchesItWithTheOffsetIntoIt)
{
    TestClip a(0, 4);
    a.audio = true;
    arrangement.events = {&a};
    // The transport runs a beat before the start command, so playback begins at beat 1 inside the
    // clip.
    until(1);
    send(3);
    until(2);
    // Frame 750 is 750 / 24000 = 0.03125 beat into the slice, which puts the stop at 2.03125.
    send(4, nullptr, 750);
    run();
    EXPECT_EQ(written, (std::vector<Written>{{0, 1.0, &a, 1.0, true}, {1, 2.03125, nullptr, 0.0, true}}));
    EXPECT_EQ(audio, (std::vector<bool>{true, false}));
}

TEST_F(ClipFixture, AChangedLoopRelaunchesTheClipWhereTheSongIsAndAMoveWithThePlayStartDoesNot)
{
    TestClip a(0, 16);
    a.loop = {true, 0, 4, 0, 16};
    arrangement.events = {&a};
    send(3);
    until(1);
    // The fields change without telling the sequencer, so only the comparison in checkSlice() can
    // notice.
    a.startBeat = 0.5; // clip and play start move together
    a.loop.playStart = 0.5;
    until(2);
    EXPECT_EQ(written.size(), 1u);
    // The loop end goes from 4 to 2. The relaunch stores the new settings, so the following slices
    // add nothing and the count stays at 3.
    a.loop.loopLength = 2;
    until(3);
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[1], (Written{1, 2.0, nullptr, 0.0, true}));
    EXPECT_EQ(written[2], (Written{0, 2.0, &a, 1.5, true}));
}

TEST_F(ClipFixture, LauncherCommandsPassThroughAndTellWhetherAnAudioClipPlays)
{
    TestClip audioClip(0, 4), noteClip(0, 4);
    audioClip.audio = true;
    // No audio clip has played yet, so this stop passes through without writing a flag.
    send(1);
    run();
    send(0, &audioClip, 10);
    send(1, nullptr, 20);
    send(0, &noteClip, 30);
    send(1, nullptr, 40);
    // Accepted but writes nothing, which keeps the count at 5.
    send(6);
    run();
    EXPECT_EQ(written.size(), 5u);
    EXPECT_EQ(written[1].target, &audioClip);
    EXPECT_FALSE(written[1].arrangement);
    EXPECT_EQ(audio, (std::vector<bool>{true, false})) << "a stop without an audio launch writes nothing";
}

TEST_F(ClipFixture, AnInputKindItDoesNotAcceptIsDroppedAndCounted)
{
#ifndef NDEBUG
    GTEST_SKIP() << "debug builds assert on it";
#endif
    send(2);
    send(7);
    // A launch without a target still passes through and is the one command written.
    send(0, nullptr, 5);
    run();
    EXPECT_EQ(sequencer.droppedInputs(), 2u);
    EXPECT_EQ(written.size(), 1u);
}

} // namespace
} // namespace engine

/*
 * Drives a transport node through messages and slices and checks what comes out: the block
 * context, the MIDI requests, the model actions and the meter memory. A test builds a rig, sets it
 * up by messages or direct wiring, starts it at a beat, runs slices and compares the results with
 * values worked out from tempo / (60 × sample rate) beats per frame. The rig keeps one context
 * that the next slice writes over, so a test reads or copies what it needs before it runs another
 * slice. Actions and MIDI requests pile up until taken, which is why some tests empty them before
 * the step they examine.
 */
#include "engine/mirror/transport/TransportNode.h"

#include "engine/core/testsupport/AllocationTrap.h"
#include "engine/mirror/analysis/EngineSharedMemoryHelperNode.h"
#include "engine/mirror/messages/kavel_core/TimeSignatureValueLine.h"
#include "engine/mirror/messages/kavel_core/TransportLine.h"
#include "engine/mirror/transport/TransportTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

namespace kvl::mirror {
namespace {

using engine::Arguments;
using testsupport::FixedLoop;
using testsupport::TransportRig;

// In beats: a beat is a quarter note in 4/4, so tick rate 16 gives four ticks to the beat.
constexpr double sixteenth = 1.0 / 4.0;

// The start beat goes first because the start works from it: any pre-roll sent earlier is counted
// back from this beat when readyToStart arrives. Both messages take effect before the next slice,
// so transportPosition can be checked straight after this call.
void start(TransportRig& rig, double beat)
{
    rig.send(core::line::transport::message::playbackStartTime, Arguments::withDouble(beat));
    rig.send(core::line::transport::message::readyToStart);
}

// A slice of 32 frames at 48 kHz that updates the meters, with the processing delay given.
void meterSlice(TransportRig& rig, std::int32_t delay)
{
    engine::BlockContext engineContext;
    engineContext.frames = 32;
    engineContext.sampleRate = 48000;
    engineContext.meterUpdate = true;
    // The order matters: fillBlockTiming reads what advancePosition worked out, and finishBlock
    // takes the filled context, not the engine's own.
    rig.node.advancePosition(engineContext);
    rig.node.fillBlockTiming(rig.context, engineContext, delay);
    rig.node.finishBlock(rig.context);
}

TEST(TransportNode, AdvancesAtTheTempoFromTheFirstSlice)
{
    TransportRig rig(48000);
    start(rig, 0);
    const engine::BlockContext& context = rig.slice(1024);
    EXPECT_TRUE(context.started);
    EXPECT_EQ(context.tempo, 120.0) << "the first slice plays at the tempo, not a fixed one";
    // The continuous table has one entry more than the slice has frames. Entry 1024 is the
    // position after the last frame, so the difference spans all 1024 frames and not 1023: 1024 ×
    // 120 / 2,880,000 = 0.04267 beats.
    EXPECT_NEAR(context.continuousBeatTable[1024] - context.continuousBeatTable[0],
                1024.0 * 120 / (60 * 48000), 1e-6);
    EXPECT_NEAR(context.beatsInSlice, 0.0426666666, 1e-9);
    EXPECT_DOUBLE_EQ(context.beatsPerFrameTable[17], 120.0 / (60 * 48000));
    EXPECT_NEAR(context.beatsPerSample, 120.0 / 60 / 48000, 1e-15);
    EXPECT_FALSE(rig.slice(1024).started) << "started lives for one slice";
}

TEST(TransportNode, FirstSliceReadsTheTempoAtom)
{
    TransportRig rig(44100);
    rig.node.adoptTempoNode(new testsupport::ConstantTempoNode(90));
    start(rig, 0);
    const engine::BlockContext& context = rig.slice(441);
    EXPECT_EQ(context.tempo, 90.0);
    EXPECT_NEAR(context.beatsInSlice, 441 * 90.0 / (60 * 44100), 1e-12);
    EXPECT_DOUBLE_EQ(context.secondsPerBeat, 60.0 / 90);
}

// The position adds one increment per frame; over a long run it stays on N × J.
void expectClosedFormAfter(std::int64_t frames)
{
    TransportRig rig(48000);
    start(rig, 0);
    std::int64_t done = 0;
    while (done < frames) {
        // The last slice is cut to what remains, so that the run ends on exactly the asked frame
        // count: 1,000,000 frames are 976 full slices and one of 576.
        const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(1024, frames - done));
        rig.slice(n);
        done += n;
    }
    EXPECT_NEAR(rig.node.transportPosition(), double(frames) * 120 / (60 * 48000), 1e-4);
}

TEST(TransportNode, LongRunStaysOnTheClosedFormSampled)
{
    expectClosedFormAfter(1000000);
}

// About 35 minutes of audio in some 97,700 slices. The separate suite name lets a test filter pick
// or skip it.
TEST(TransportNodeSlow, LongRunStaysOnTheClosedForm)
{
    expectClosedFormAfter(100000000);
}

// 4/4 at tick rate 16 at 120 bpm, 44.1 kHz: every sixteenth has one record, counted from beat 0.
TEST(TransportNode, WritesOneTickRecordPerSixteenth)
{
    TransportRig rig(44100);
    start(rig, 0);
    // Counts on across slices, so a tick that is missing, doubled or out of order at a slice
    // border shifts every later comparison.
    std::int32_t tick = 0;
    for (std::int32_t s = 0; s < 260; ++s) { // a little over 2 bars
        const engine::BlockContext& context = rig.slice(1024);
        for (std::int32_t r = 0; r < context.tickRecordCount; ++r, ++tick) {
            const engine::TickRecord& record = context.tickRecords[r];
            // Record times are in 1/256 of a frame. Ticks are placed on whole frames, so the
            // remainder has to be 0 and the quotient indexes the per-frame tables.
            const std::int32_t frame = record.time / 256;
            ASSERT_EQ(record.time % 256, 0);
            EXPECT_DOUBLE_EQ(record.beat, tick * sixteenth);
            // The tick must fall within its frame's step: not before the frame's position and not
            // after that position plus one increment.
            EXPECT_GE(record.beat, context.beatTable[frame]);
            EXPECT_LE(record.beat, context.beatTable[frame] + context.beatsPerFrameTable[frame]);
            // For example tick 21 is beat 5.25, which is bar 1, beat 1 in the bar and tick 1 in
            // the beat, all counted from 0.
            EXPECT_EQ(record.bar, tick / 16);
            EXPECT_EQ(record.beatInBar, (tick / 4) % 4);
            EXPECT_EQ(record.tickInBeat, tick % 4);
        }
    }
    // 266,240 frames at 44.1 kHz and 120 bpm are 12.07 beats, or 48.3 sixteenths, so 49 records
    // are due, from beat 0 to beat 12.
    const double beats = 260 * 1024 * 2.0 / 44100;
    EXPECT_EQ(tick, std::int32_t(std::floor(beats / sixteenth)) + 1) << "tick 0 included";
}

// 3 bars of pre-roll in 4/4 from beat 8: playing starts at -4; MIDI start and the first clock wait
// for beat 0; a pending record begins where the frame's end first passes beat 8.
TEST(TransportNode, PreRollStartsBarsEarlierAndRecordsFromTheTarget)
{
    TransportRig rig(48000);
    rig.send(core::line::transport::message::preRoll, Arguments::withInt32(3));
    // Sent before the start, so the request can only wait; it turns into recording when the
    // pre-roll reaches its target.
    rig.send(core::line::transport::message::record, Arguments::withBool(true));
    ASSERT_TRUE(rig.node.isRecordPending());
    start(rig, 8);
    // Three bars of four beats before beat 8: 8 - 12 = -4.
    EXPECT_DOUBLE_EQ(rig.node.transportPosition(), -4.0);

    bool midiStarted = false, recordStarted = false;
    // Twelve beats of pre-roll take 281.25 slices of 0.04267 beats, so the limit of 600 only ends
    // a run in which recording never begins.
    for (std::int32_t s = 0; s < 600 && !recordStarted; ++s) {
        const engine::BlockContext& context = rig.slice(1024);
        ASSERT_TRUE(context.isPlaying);
        if (!midiStarted && rig.midi.takeStart()) {
            midiStarted = true;
            // Together these two bounds say that this slice is the one that reaches beat 0: its
            // last frame is at or past 0, and its first is less than one increment past it.
            EXPECT_GE(context.beatTable[context.frames - 1], 0.0) << "slice " << s;
            EXPECT_LT(context.beatTable[0], 0.0 + context.beatsPerFrameTable[0]) << "slice " << s;
        }
        // The flag already reads false in the slice where recording begins, even though the first
        // frames of that slice still lie before the target.
        EXPECT_EQ(context.preRollRunning, context.recordStartFrame == -1) << "slice " << s;
        if (context.recordStartFrame >= 0) {
            recordStarted = true;
            const std::int32_t i = context.recordStartFrame;
            EXPECT_TRUE(context.isRecording);
            EXPECT_LE(context.beatTable[i], 8.0);
            EXPECT_GT(context.beatTable[i] + context.beatsPerFrameTable[i], 8.0);
        }
    }
    EXPECT_TRUE(midiStarted);
    EXPECT_TRUE(recordStarted);
    const auto actions = rig.takeActions();
    // The pending record is reported when recording really begins, after the started action, and
    // not when the request was made.
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[0].code, kvl::core::line::transport::action::started);
    EXPECT_EQ(actions[1].code, kvl::core::line::transport::action::record);
    EXPECT_EQ(actions[1].number, 1.0);
}

TEST(TransportNode, LoopWrapsFromItsEndToItsStartButNotInTheStartSlice)
{
    // Starts at beat 4 and lasts 4 beats, so it ends at beat 8.
    FixedLoop loop(4, 4, true);
    {
        TransportRig rig(48000);
        rig.node.setLoopRegion(&loop);
        // The slice covers 0.0427 beats and so crosses beat 8 at once, reaching about 8.033. The
        // start slice does not wrap, and its table simply goes on.
        start(rig, 7.99);
        const engine::BlockContext& first = rig.slice(1024);
        EXPECT_FALSE(first.looped);
        EXPECT_GT(first.beatTable[1023], 8.0) << "the start slice runs past the loop's end";
    }
    TransportRig rig(48000);
    rig.node.setLoopRegion(&loop);
    // Far enough before the end that the start slice stops at about 7.943. The crossing comes in
    // the third slice, where wrapping is allowed.
    start(rig, 7.9);
    EXPECT_FALSE(rig.slice(1024).looped);
    for (std::int32_t s = 0; s < 10; ++s) {
        const engine::BlockContext& context = rig.slice(1024);
        if (!context.looped)
            continue;
        EXPECT_TRUE(context.jumped);
        EXPECT_EQ(context.jumpFromBeat, 8.0);
        EXPECT_EQ(context.jumpToBeat, 4.0);
        EXPECT_EQ(context.loopStart, 4.0);
        EXPECT_EQ(context.loopEnd, 8.0);
        EXPECT_TRUE(context.loopEnabled);
        const std::int32_t i = context.jumpFrame;
        ASSERT_GT(i, 0);
        EXPECT_EQ(context.beatTable[i], 4.0);
        // The frame before the wrap has not passed the end, and two increments from it would. The
        // jump beats are reported as exactly 8 and 4, whatever fraction of a frame lay between.
        EXPECT_LE(context.beatTable[i - 1], 8.0);
        EXPECT_GT(context.beatTable[i - 1] + 2 * context.beatsPerFrameTable[i - 1], 8.0);
        // No loop start time was sent, so it is 0 seconds, and the time after the wrap is just the
        // frames from the jump to the slice's end.
        EXPECT_NEAR(rig.node.timeSeconds(), (1024 - i) / 48000.0, 1e-12) << "the loop start's time";
        EXPECT_FALSE(rig.slice(1024).looped);
        return;
    }
    ADD_FAILURE() << "no wrap";
}

TEST(TransportNode, PunchRecordsBetweenTheLoopsEnds)
{
    // A region from beat 1 to beat 2 with looping off: punching uses the region's ends without the
    // loop being enabled. No record message is sent, so punch in alone has to start the recording.
    FixedLoop loop(1, 1, false);
    TransportRig rig(48000);
    rig.node.setLoopRegion(&loop);
    rig.send(core::line::transport::message::punchIn, Arguments::withBool(true));
    rig.send(core::line::transport::message::punchOut, Arguments::withBool(true));
    start(rig, 0.5);
    // Stays -1 if no slice reports the frame, which then fails the comparison below.
    double in = -1, out = -1;
    for (std::int32_t s = 0; s < 60; ++s) {
        const engine::BlockContext& context = rig.slice(1024);
        if (context.recordStartFrame >= 0)
            in = context.beatTable[context.recordStartFrame];
        if (context.recordStopFrame >= 0)
            out = context.beatTable[context.recordStopFrame];
    }
    // One frame is 4.2e-5 beats, so the tolerance allows a little over two frames.
    EXPECT_NEAR(in, 1.0, 1e-4);
    EXPECT_NEAR(out, 2.0, 1e-4);
    EXPECT_FALSE(rig.node.isRecording());
}

// One launch quantization with a start beat, a queued target and the beat where the jump is due.
struct QueuedJumpCase
{
    const char* name;
    std::int32_t quantization;
    double from;
    double to;
    double passing; // the jump happens in the first frame whose position passes this beat
};

// The grid is counted from the target, not from beat 0: the jump falls where the distance left is
// a whole number of units. From 3 to 10 by bars of 4 beats the first such place is 6, since 10 - 6
// = 4. By halves, 3.1 to 11 waits for 5, since 11 - 5 = 6 is a multiple of 2 while 11 - 4 = 7 is
// not.
const QueuedJumpCase queuedJumps[] = {
    {"bar", 5, 3, 10, 6},
    {"quarter", 7, 3.1, 10, 4},
    {"half", 6, 3.1, 11, 5},
    {"off", 1, 3.1, 10, 3.25}, // the next sixteenth of the distance
};

TEST(TransportNode, QueuedJumpsWaitForTheirQuantizationAndLandExactly)
{
    for (const QueuedJumpCase& c : queuedJumps) {
        SCOPED_TRACE(c.name);
        TransportRig rig(48000);
        rig.node.setLaunchQuantization(c.quantization);
        start(rig, c.from);
        rig.slice(1);
        // Drops the started action, so that the single action counted below is the jump's.
        rig.takeActions();
        rig.send(core::line::transport::message::queuedArrangerLaunchPosition, Arguments::withDouble(c.to));
        bool jumped = false;
        for (std::int32_t s = 0; s < 200 && !jumped; ++s) {
            const engine::BlockContext& context = rig.slice(1024);
            if (!context.jumped)
                continue;
            jumped = true;
            const std::int32_t i = context.jumpFrame;
            // Equality without a tolerance: the landing frame holds the target itself, with no
            // remainder carried over from the beat that was left.
            EXPECT_EQ(context.beatTable[i], c.to);
            EXPECT_EQ(context.jumpToBeat, c.to);
            // 2^-20 is about 9.5e-7, so the margin of 1e-6 just covers a value rounded down.
            EXPECT_GT(context.jumpFromBeat, c.passing - 1e-6); // rounded to 2^-20
            EXPECT_LT(context.jumpFromBeat, c.passing + 2 * context.beatsPerFrameTable[i]);
        }
        EXPECT_TRUE(jumped);
        // Back to -1, none queued; otherwise the same jump would come due again.
        EXPECT_EQ(rig.node.queuedLaunchPosition(), -1.0);
        const auto actions = rig.takeActions();
        ASSERT_EQ(actions.size(), 1u);
        EXPECT_EQ(actions[0].code, kvl::core::line::transport::action::jumpedToQueuedPosition);
    }
}

TEST(TransportNode, QueuedJumpStopsRecordingAndArrangerAutomation)
{
    TransportRig rig(48000);
    // With quantization off the jump still waits for the next sixteenth, here beat 0.25, which
    // comes about six slices after the message.
    rig.node.setLaunchQuantization(1);
    rig.send(core::line::transport::message::writeArrangerAutomation, Arguments::withBool(true));
    start(rig, 0);
    rig.send(core::line::transport::message::record, Arguments::withBool(true));
    EXPECT_TRUE(rig.slice(64).writeArrangerAutomation);
    rig.takeActions();
    rig.send(core::line::transport::message::queuedArrangerLaunchPosition, Arguments::withDouble(32));
    const engine::BlockContext* jump = nullptr;
    for (std::int32_t s = 0; s < 20 && !jump; ++s) {
        if (rig.slice(1024).jumped)
            jump = &rig.context;
    }
    ASSERT_TRUE(jump);
    const engine::BlockContext& context = *jump;
    EXPECT_EQ(context.recordStopFrame, context.jumpFrame);
    EXPECT_FALSE(context.isRecording);
    EXPECT_FALSE(context.writeArrangerAutomation);
    const auto actions = rig.takeActions();
    // The order is fixed: the jump first, then recording off, then automation off. Switches are
    // reported as numbers, 0 for off.
    ASSERT_EQ(actions.size(), 3u);
    EXPECT_EQ(actions[0].code, kvl::core::line::transport::action::jumpedToQueuedPosition);
    EXPECT_EQ(actions[1].code, kvl::core::line::transport::action::record);
    EXPECT_EQ(actions[1].number, 0.0);
    EXPECT_EQ(actions[2].code, kvl::core::line::transport::action::writeArrangerAutomation);
    EXPECT_EQ(actions[2].number, 0.0);
}

TEST(TransportNode, OfflineRendersNeverJumpNorLoopNorClock)
{
    FixedLoop loop(0, 1, true);
    TransportRig rig(48000);
    rig.node.setLoopRegion(&loop);
    rig.node.setLaunchQuantization(1);
    // Everything that could move the position is armed on purpose: a loop ending at beat 1, a
    // queued jump and two bars of pre-roll, which in normal playing would begin at -7.5.
    rig.send(core::line::transport::message::queuedArrangerLaunchPosition, Arguments::withDouble(20));
    rig.send(core::line::transport::message::preRoll, Arguments::withInt32(2));
    rig.node.beginOfflineRender(0.5);
    EXPECT_EQ(rig.node.transportPosition(), 0.5) << "no pre-roll in a render";
    EXPECT_TRUE(rig.slice(1024).resyncRequested);
    for (std::int32_t s = 0; s < 100; ++s)
        EXPECT_FALSE(rig.slice(1024).jumped);
    // 101 slices from 0.5 end at about beat 4.81. Had the loop wrapped, the position would have
    // stayed below 1.
    EXPECT_GT(rig.node.transportPosition(), 4.0);
    EXPECT_EQ(rig.node.pendingMidiEvents(), 0);
    EXPECT_EQ(rig.midi.pendingClocks(), 0);
    rig.node.endOfflineRender();
    EXPECT_FALSE(rig.node.isPlaying());
    EXPECT_FALSE(rig.node.isRenderMode());
    // The render's start beat of 0.5 was temporary: the playback start from before the render, 0,
    // is back.
    EXPECT_EQ(rig.node.transportPosition(), 0.0);
    const engine::BlockContext& after = rig.slice(1024);
    EXPECT_TRUE(after.jumped);
    EXPECT_TRUE(after.stopped);
    EXPECT_FALSE(after.resyncRequested) << "not in the slice that stops";
}

// 24 clocks per beat over a long run at a tempo that is no whole number of frames per clock.
TEST(TransportNode, SendsTwentyFourClocksPerBeat)
{
    // A clock every 44100 × 60 / (133 × 24) = 828.95 frames, so the fraction must carry over from
    // clock to clock and from slice to slice or the count drifts.
    TransportRig rig(44100, {}, 133);
    start(rig, 0);
    std::int64_t clocks = 0;
    for (std::int32_t s = 0; s < 20000; ++s) {
        rig.slice(1024);
        // A slice of 1024 frames can bring two clocks, so all waiting ones are taken.
        while (rig.midi.takeClock())
            ++clocks;
    }
    const double beats = rig.node.transportPosition();
    // About 24,700 clocks in 1029 beats. The one added is the clock at beat 0; the tolerance of
    // one covers a clock right at the end of the run.
    EXPECT_NEAR(double(clocks), std::floor(beats * 24) + 1, 1.0);
    EXPECT_TRUE(rig.midi.takeStart());
    rig.send(core::line::transport::message::stopRequest);
    rig.slice(1024);
    EXPECT_TRUE(rig.midi.takeStop());
}

// Requests held back by the processing delay keep their distance to the next slice; a full ring
// drops its oldest entry and counts it.
TEST(TransportNode, MidiRingDelaysAndNeverOverruns)
{
    TransportRig rig(48000);
    start(rig, 0);
    // The start lies at frame 0, and 32 frames do not cover a delay of 40. After the second slice
    // 64 frames have gone by, and it is due.
    rig.slice(32, 40);
    EXPECT_FALSE(rig.midi.takeStart()) << "due after 40 frames";
    rig.slice(32, 40);
    EXPECT_TRUE(rig.midi.takeStart());

    // At 999 bpm 600 slices make over 5,100 clocks, more than the ring holds, and the huge delay
    // lets none of them out.
    TransportRig held(48000, {}, 999);
    start(held, 0);
    for (std::int32_t s = 0; s < 600; ++s)
        held.slice(1024, 1 << 30);
    // One slot always stays free: the count is the masked difference of write and read index, so a
    // completely filled ring would look empty.
    EXPECT_EQ(held.node.pendingMidiEvents(), TransportNode::midiRingSize - 1);
    EXPECT_GT(held.node.droppedMidiEvents(), 0);
    EXPECT_EQ(held.midi.pendingClocks(), 0);
}

// A processing delay at the ends of its 32-bit range: frames less the delay is taken in 64 bits, so
// the most negative delay lets the requests and the play position out at once and the largest holds
// them (in 32 bits the first wraps).
TEST(TransportNode, DelaysAtTheEndsOfTheirRangeNeitherWrapNorHoldForEver)
{
    for (const std::int32_t delay :
         {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()}) {
        SCOPED_TRACE(delay);
        const bool passes = delay < 0;
        testsupport::Meters meters;
        TransportRig rig(48000);
        rig.node.adoptSharedMemoryHelper(new EngineSharedMemoryHelperNode(nullptr, 64));
        rig.node.setMeterMemory(&meters.meters);
        // A marker that no play position here can equal, since the transport starts at beat 1; a
        // changed value means something was published at the helper's offset.
        meters.put<double>(64, -1.0);
        start(rig, 1);
        meterSlice(rig, delay);
        EXPECT_EQ(rig.midi.takeStart(), passes);
        EXPECT_EQ(meters.at<double>(64) != -1.0, passes);
    }
}

TEST(TransportNode, StartAndStopReportUnlessPreview)
{
    TransportRig rig(48000, {}, 100);
    {
        // The reports come from the engine's action pool, even on the audio thread's first start.
        // A device's own transport announces its start through the engine's transport sync.
        engine::testsupport::AllocationTrap trap;
        static_cast<engine::TransportSync&>(rig.node).announceStarting();
        rig.send(core::line::transport::message::readyToStart);
        EXPECT_TRUE(rig.node.isPlaying());
        rig.send(core::line::transport::message::stopRequest);
        EXPECT_FALSE(rig.node.isPlaying());
        EXPECT_EQ(trap.allocations(), 0) << trap.report();
        // Starting, started and stopped each hold one pooled action until they are taken, which
        // returns the pool's count to 0.
        EXPECT_EQ(rig.queue.actionPool().used(), 3);
    }
    auto actions = rig.takeActions();
    EXPECT_EQ(rig.queue.actionPool().used(), 0);
    ASSERT_EQ(actions.size(), 3u);
    EXPECT_EQ(actions[0].code, kvl::core::line::transport::action::starting);
    EXPECT_EQ(actions[1].code, kvl::core::line::transport::action::started);
    EXPECT_EQ(actions[2].code, kvl::core::line::transport::action::stopped);

    rig.send(core::line::transport::message::playing, Arguments::withBool(true));
    EXPECT_FALSE(rig.node.isPlaying()) << "message 8 is for preview transports";
    rig.node.markAsPreviewTransport();
    rig.node.announceStarting();
    rig.send(core::line::transport::message::playing, Arguments::withBool(true));
    EXPECT_TRUE(rig.node.isPlaying());
    // The rig was given 100, yet the slice of a preview transport shows 120.
    EXPECT_EQ(rig.slice(64).tempo, 120.0);
    rig.send(core::line::transport::message::playing, Arguments::withBool(false));
    EXPECT_FALSE(rig.node.isPlaying());
    EXPECT_TRUE(rig.takeActions().empty());
}

// While stopped a new start beat moves beatPosition, and the tables keep the stop's values.
TEST(TransportNode, StoppedStartBeatMovesPositionNotTables)
{
    TransportRig rig(48000);
    start(rig, 2);
    rig.slice(1024);
    rig.send(core::line::transport::message::stopRequest);
    const engine::BlockContext& stopped = rig.slice(1024);
    // Copied before the next slice, because the reference shows whatever the context holds then.
    const double stopBeat = stopped.beatTable[0];
    EXPECT_TRUE(stopped.stopped);
    EXPECT_EQ(stopped.beatTable[1023], stopBeat);
    EXPECT_EQ(stopped.beatsInSlice, 0.0);
    rig.send(core::line::transport::message::playbackStartTime, Arguments::withDouble(16));
    const engine::BlockContext& moved = rig.slice(1024);
    // The position follows the message at once, while the tables still hold the beat where the
    // transport stopped, about 2.043; code that reads only the tables does not see the move.
    EXPECT_EQ(moved.beatPosition, 16.0);
    EXPECT_TRUE(moved.jumped);
    EXPECT_EQ(moved.jumpFrame, 0);
    EXPECT_EQ(moved.beatTable[500], stopBeat);
}

TEST(TransportNode, ContextCarriesTheTransportsSettings)
{
    TransportSettings settings;
    settings.numerator = 7;
    settings.denominator = 8;
    settings.automationWriteMode = 3;
    TransportRig rig(48000, settings);
    rig.groove->setValues({true, 1, 0.25, 0, 0, 0});
    rig.send(core::line::transport::message::overdubWhenRecording, Arguments::withBool(true));
    rig.send(core::line::time_signature_value::message::tickRate, Arguments::withInt32(0));
    rig.send(core::line::transport::message::loopStartTimeInSeconds, Arguments::withDouble(3));
    const engine::BlockContext& context = rig.slice(64, 12);
    EXPECT_EQ(context.numerator, 7);
    EXPECT_EQ(context.denominator, 8);
    EXPECT_EQ(context.tickRate, 16) << "a tick rate of 0 is not taken";
    // The 3 from the settings reads back as 0 here, while 1 and 2 sent as messages come through
    // unchanged.
    EXPECT_EQ(context.automationWriteMode, 0);
    // The groove's second value of 1 comes out as a shuffle rate of 2, its third unchanged as the
    // amount.
    EXPECT_EQ(context.shuffleRate, 2.0);
    EXPECT_EQ(context.shuffleAmount, 0.25);
    EXPECT_TRUE(context.overdubWhenRecording);
    EXPECT_EQ(context.processingDelay, 12);
    // Two seconds at 48 kHz.
    EXPECT_EQ(context.flagHistory->size, 96000);
    // The position is the index of the newest entry, not of the next free one, so 64 frames leave
    // it at 63.
    EXPECT_EQ(context.beatHistory->position, 63);
}

// The automation write mode comes as the model posts an enumeration: the int64 of its ordinal.
TEST(TransportNode, AutomationWriteModeArrivesAsTheOrdinalTheModelPosts)
{
    TransportRig rig(48000);
    rig.send(core::line::transport::message::automationWriteMode, Arguments::withInt64(2));
    EXPECT_EQ(rig.slice(64).automationWriteMode, 2);
    rig.send(core::line::transport::message::automationWriteMode, Arguments::withInt64(1));
    EXPECT_EQ(rig.slice(64).automationWriteMode, 1);
}

// The history rings take every frame of every slice in order, across their end inside a slice; the
// first frame of the slice the transport starts in carries the start.
TEST(TransportNode, TheHistoryRingsTakeEveryFrameAcrossTheirEnd)
{
    TransportRig rig(100); // two seconds: rings of 200 frames
    start(rig, 1);
    constexpr std::int32_t frames = 64;
    constexpr std::int32_t slices = 7; // the ends fall inside the fourth and the seventh slice
    std::vector<double> beats;
    std::vector<std::uint8_t> flags;
    const engine::BlockContext* context = nullptr;
    for (std::int32_t slice = 0; slice < slices; ++slice) {
        context = &rig.slice(frames, 0);
        for (std::int32_t i = 0; i < frames; ++i) {
            beats.push_back(context->beatTable[i]);
            // Bit 0 is playing and bit 1 the start, so the first frame is 3 and the others are 1.
            flags.push_back(
                std::uint8_t((context->isPlaying ? 1 : 0) | (i == 0 && context->started ? 2 : 0)));
        }
    }
    ASSERT_EQ(flags[0], 3) << "playing from the first slice, which starts";
    const auto& beatRing = *context->beatHistory;
    const auto& flagRing = *context->flagHistory;
    ASSERT_EQ(beatRing.size, 200);
    const std::int32_t total = frames * slices;
    EXPECT_EQ(beatRing.position, (total - 1) % 200);
    EXPECT_EQ(flagRing.position, beatRing.position);
    // Of the 448 frames only the last 200 survive, 248 to 447. The newest sits at index 47 and the
    // oldest right after it at 48.
    for (std::int32_t frame = total - 200; frame < total; ++frame) {
        EXPECT_EQ(beatRing.data[frame % 200], beats[std::size_t(frame)]) << "frame " << frame;
        EXPECT_EQ(flagRing.data[frame % 200], flags[std::size_t(frame)]) << "frame " << frame;
    }
}

// With a meter offset the play position reaches the meter memory after the processing delay; with
// none no history is kept.
TEST(TransportNode, PublishesThePlayPositionAfterTheDelay)
{
    testsupport::Meters meters;
    TransportRig rig(48000);
    // The node takes ownership of the helper; 64 is the offset at which the meter memory is read
    // below.
    auto* helper = new EngineSharedMemoryHelperNode(nullptr, 64);
    rig.node.adoptSharedMemoryHelper(helper);
    rig.node.setMeterMemory(&meters.meters);
    meters.put<double>(64, -1.0);
    start(rig, 1);
    meterSlice(rig, 40);
    EXPECT_EQ(meters.at<double>(64), -1.0) << "held for the delay";
    rig.slice(32, 40);
    // The first slice's end, beat 1.00133, comes out one slice later; the second slice's own end
    // would be 1.00267.
    EXPECT_NEAR(meters.at<double>(64), 1 + 32 * 120.0 / (60 * 48000), 1e-12);
}

TEST(TransportNode, SlicesAllocateNothing)
{
    FixedLoop loop(2, 2, true);
    TransportRig rig(48000);
    rig.node.setLoopRegion(&loop);
    rig.groove->setValues({true, 0, 0.3, 1, 0.8, 0.1});
    rig.node.adoptSharedMemoryHelper(new EngineSharedMemoryHelperNode(nullptr, 8));
    start(rig, 0);
    {
        // Set only after building, wiring and starting, which may allocate; from here on each
        // slice and message must do without.
        engine::testsupport::AllocationTrap trap;
        for (std::int32_t s = 0; s < 1000; ++s) {
            // Ten times, at 50, 150 and so on up to 950, a record message without arguments
            // arrives between slices.
            if (s % 100 == 50)
                rig.node.applyAttribute(core::line::transport::message::record, nullptr);
            // Mixed lengths move the slice borders against ticks, clocks and loop ends. The run
            // covers about 28 beats, so the loop from 2 to 4 wraps many times under the trap.
            rig.slice(s % 3 == 0 ? 32 : 997);
        }
        EXPECT_EQ(trap.allocations(), 0) << trap.report();
    }
    EXPECT_GT(rig.node.tickRecordCount() + 1, 0);
}

} // namespace
} // namespace kvl::mirror

/*
 * Checks the delay line alone, then the audio and note delay processors built around such storage,
 * and last the note queue when it is full. The line is compared with a known ramp and with its own
 * frame-by-frame loop. The processor tests use fixtures that wire a source, activate the input and
 * set a first delay; they then run slices and send delay messages. A message carries the new line
 * or queue in and may carry the old one out, so the tests look at the message as well as at the
 * output.
 */
#include "engine/core/graph/Arguments.h"
#include "engine/core/port/SilentOutports.h"
#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/processors/delay/DelayLine.h"
#include "engine/core/processors/delay/FixedDelayProcessor.h"
#include "engine/core/processors/delay/NotePdcDelayProcessor.h"

#include <gtest/gtest.h>

#include <limits>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace engine {
namespace {

using namespace testsupport;

// Feeds `total` frames of input(t) through the line in slices of `slice` frames and returns the
// output frames.
std::vector<float> runLine(DelayLine& line, std::int32_t channels, std::int32_t slice, std::int32_t total,
                           bool frameLoop, const std::function<float(std::int32_t, std::int32_t)>& input)
{
    // Both buffers hold one slice and are reused, so the output has to be copied out before the
    // next turn. The loop runs whole slices only: a total that is no multiple of the slice length
    // would be rounded up.
    AudioOutport in(slice, channels), out(slice, channels);
    std::vector<float> result;
    for (std::int32_t start = 0; start < total; start += slice) {
        AudioBuffer& b = *in.buffer();
        b.stride = channels;
        for (std::int32_t i = 0; i < slice; ++i)
            for (std::int32_t c = 0; c < channels; ++c)
                b.data()[i * channels + c] = input(start + i, c);
        if (frameLoop)
            line.processFrames(b, *out.buffer(), slice);
        else
            line.process(b, *out.buffer(), slice);
        EXPECT_EQ(out.buffer()->stride, channels);
        result.insert(result.end(), out.buffer()->data(), out.buffer()->data() + slice * channels);
    }
    return result;
}

TEST(DelayLine, DelaysByExactlyTheDelay)
{
    // The ramp starts at 1, so no input sample can be mistaken for the zeros of an unfilled line.
    // Its values are exact in float, which allows the comparison for equality.
    const auto ramp = [](std::int32_t t, std::int32_t c) { return float(t + 1) + 0.5f * float(c); };
    // A delay of 5 gets a ring of 8 frames, while 1 and 1024 fill their rings exactly. With
    // 64-frame slices the two short delays take most of the output straight from the slice's
    // input; 1024 takes all of it from the ring.
    for (const std::int32_t delay : {1, 5, 1024}) {
        for (const std::int32_t channels : {1, 2, 4}) {
            DelayLine line(delay, channels);
            EXPECT_GE(line.size(), delay);
            EXPECT_EQ(line.size() & (line.size() - 1), 0);
            const std::vector<float> out = runLine(line, channels, 64, 3072, false, ramp);
            for (std::int32_t t = 0; t < 3072; ++t)
                for (std::int32_t c = 0; c < channels; ++c)
                    ASSERT_EQ(out[std::size_t(t * channels + c)], t < delay ? 0.0f : ramp(t - delay, c))
                        << delay << " " << channels << " " << t << " " << c;
        }
    }
    // With ring and delay of equal size the read and write positions coincide, so a slice has to
    // read the old frames before it stores the new ones.
    EXPECT_EQ(DelayLine(1024, 2).size(), 1024);
}

// The span copies give the frame loop's result, bit for bit, for every slice length (shorter and
// longer than the delay and the ring) and across many wraps of small rings; a constant input
// slice now and then takes the constant path.
TEST(DelayLine, SpanCopiesEqualTheFrameLoop)
{
    // The fixed seed repeats the same samples on each run, so a failure can be reproduced.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1, 1);
    for (const std::int32_t channels : {1, 2, 4}) {
        for (std::int32_t delay = 1; delay <= 9; ++delay) {
            for (std::int32_t frames = 1; frames <= 67; ++frames) {
                // Both lines live through twelve slices, so a wrong frame left in the ring or a
                // wrong write position shows up in a later slice.
                DelayLine vector(delay, channels), reference(delay, channels);
                AudioOutport in(frames, channels), a(frames, channels), b(frames, channels);
                for (std::int32_t slice = 0; slice < 12; ++slice) {
                    AudioBuffer& x = *in.buffer();
                    x.stride = channels;
                    for (std::int32_t i = 0; i < frames * channels; ++i)
                        x.data()[i] = value(random);
                    // This picks slices 3 and 8, so varying input comes before and after the
                    // constant one and the ring holds both kinds.
                    if (slice % 5 == 3)
                        x.makeConstant();
                    vector.process(x, *a.buffer(), frames);
                    reference.processFrames(x, *b.buffer(), frames);
                    for (std::int32_t i = 0; i < frames * channels; ++i)
                        ASSERT_EQ(a.buffer()->data()[i], b.buffer()->data()[i])
                            << channels << " " << delay << " " << frames << " " << slice << " " << i;
                }
                // The span version advances the position in one masked step, the loop frame by
                // frame. For delay 5 and 67 frames, twelve slices make 804 frames, and both end at
                // 804 & 7 = 4.
                ASSERT_EQ(vector.writeIndex(), reference.writeIndex());
            }
        }
    }
}

// A stereo delay processor wired to a source whose samples tell frame and channel: i + 1 on the
// first, i + 1001 on the second. The source does not advance, so each run reads it from frame 0
// again.
struct FixedDelayFixture
{
    explicit FixedDelayFixture(std::int32_t delay) : processor(record), in(1024, 2)
    {
        in.fill([](std::int32_t i, std::int32_t c) { return float(i + 1 + 1000 * c); });
        processor.connectInport(0, &in.port);
        processor.attach(nullptr);
        processor.setInputActive(true);
        // Goes through the same setDelay as a message does, so a delay over the bound leaves the
        // processor at 0 and is counted as refused.
        processor.initDelay(delay);
    }
    void run(std::int32_t frames) { processor.processFunction()(contextOf(frames)); }
    // Follows links, so this may be the source's buffer or the shared silence instead of the
    // processor's own buffer.
    const AudioBuffer* output() { return resolvedAudioBuffer(processor.getOutport(0)); }

    // Has to stay above the processor, which is constructed from it: members are initialised in
    // the order of their declaration.
    ProcessorCreationRecord record = recordOf({PortKind::audioStereo}, {PortKind::audioStereo});
    FixedDelayProcessor processor;
    AudioSource in;
};

TEST(FixedDelay, ZeroDelayPassesTheSourceBufferItself)
{
    FixedDelayFixture f(0);
    f.run(64);
    // Comparing addresses, not samples, proves that nothing was copied.
    EXPECT_EQ(Outport::resolve(f.processor.getOutport(0)), &f.in.port);
    EXPECT_EQ(f.output(), f.in.port.buffer());
}

TEST(FixedDelay, RunsUntilTheLineIsFlushedThenLinksSilence)
{
    FixedDelayFixture f(100);
    f.run(64);
    // An active input sets the count back to the full delay in each slice. After it goes inactive,
    // each slice takes off its 64 frames: 100, 36, -28.
    EXPECT_EQ(f.processor.remaining(), 100);
    f.processor.setInputActive(false);
    // 100 frames are still in the line, so the routine must stay although the input is inactive.
    ASSERT_FALSE(f.processor.processFunction().isNone());
    f.run(64);
    EXPECT_EQ(f.processor.remaining(), 36);
    EXPECT_EQ(sampleOf(*f.output(), 36, 1), f.in.at(0, 1)); // frame 100 is input frame 0
    f.run(64);
    EXPECT_EQ(f.processor.remaining(), -28);
    // This slice's readers get the rest of the line, and then silence (the source is not read).
    EXPECT_EQ(sampleOf(*f.output(), 35, 0), f.in.at(63, 0));
    EXPECT_EQ(sampleOf(*f.output(), 36, 0), 0.0f);
    // The routine is still set although the count is below zero. This call only replaces the
    // output with silence and drops the routine.
    f.run(64);
    EXPECT_TRUE(f.processor.processFunction().isNone());
    EXPECT_EQ(Outport::resolve(f.processor.getOutport(0)), &silentStereoOutport());
    // Active again: the routine comes back.
    f.processor.setInputActive(true);
    EXPECT_FALSE(f.processor.processFunction().isNone());
}

TEST(FixedDelay, MessagesHandTheLineOverAndTakeTheOldOneBack)
{
    FixedDelayFixture f(0);
    // Argument 0 is the delay and argument 1 the handover with a line already built for it, so
    // applying the message only swaps pointers.
    std::unique_ptr<Arguments> set(FixedDelayProcessor::delayArguments(8, 2));
    auto* handover = Handover<DelayLine>::in(set.get(), 1);
    ASSERT_TRUE(handover && handover->object);
    // Kept to recognise the same line when a later message brings it back.
    const DelayLine* line = handover->object.get();
    f.processor.applyAttribute(FixedDelayProcessor::delayMessage, set.get());
    EXPECT_EQ(f.processor.delay(), 8);
    EXPECT_EQ(handover->object, nullptr); // the processor had none to give back
    f.run(16);
    EXPECT_EQ(sampleOf(*f.output(), 8, 0), f.in.at(0, 0));

    // Negative counts as 0: the line goes back in the message.
    std::unique_ptr<Arguments> zero(FixedDelayProcessor::delayArguments(-5, 2));
    // The sign is already gone when the message is built, so no line is made for it either.
    EXPECT_EQ(zero->int32At(0), 0);
    f.processor.applyAttribute(FixedDelayProcessor::delayMessage, zero.get());
    EXPECT_EQ(f.processor.delay(), 0);
    EXPECT_EQ(Handover<DelayLine>::in(zero.get(), 1)->object.get(), line);

    // A non-zero delay without a line (or with one of another channel count) changes nothing.
    std::unique_ptr<Arguments> bare(Arguments::withInt32(100));
    // The delay has to differ from the current 0: an equal one returns early and would not be
    // counted as refused.
    f.processor.applyAttribute(FixedDelayProcessor::delayMessage, bare.get());
    std::unique_ptr<Arguments> mono(FixedDelayProcessor::delayArguments(100, 1));
    f.processor.applyAttribute(FixedDelayProcessor::delayMessage, mono.get());
    EXPECT_EQ(f.processor.delay(), 0);
    EXPECT_EQ(f.processor.refusedDelays(), 2u);
}

// A delay beyond ten minutes at the processor's rate (one read with a document, past the hooks)
// builds no line and is refused; so is a message whose delay no line can be made for.
TEST(FixedDelay, DelaysBeyondTheBoundBuildNoLineAndAreRefused)
{
    // The first refusal, made inside the fixture's constructor; the processor stays at its delay
    // of 0.
    FixedDelayFixture f(std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(f.processor.delay(), 0);
    // One frame over the bound, which at a rate of 48000 is 600 * 48000 = 28800000 frames.
    f.processor.initDelay(maxDelayFrames(f.record.format.sampleRate) + 1);
    EXPECT_EQ(f.processor.delay(), 0);
    std::unique_ptr<Arguments> huge(
        FixedDelayProcessor::delayArguments(std::numeric_limits<std::int32_t>::max(), 2));
    // The message itself is still built and keeps the requested delay; only its line is absent,
    // and that is why the processor refuses it.
    EXPECT_EQ(Handover<DelayLine>::in(huge.get(), 1)->object, nullptr);
    f.processor.applyAttribute(FixedDelayProcessor::delayMessage, huge.get());
    EXPECT_EQ(f.processor.delay(), 0);
    EXPECT_EQ(f.processor.refusedDelays(), 3u);
}

// Kind 0 is a note-on and kind 1 a note-off in these tests.
NoteEvent noteAt(std::int32_t frame, std::int32_t kind, std::int32_t key)
{
    return {atFrame(frame), kind, key, 0.5f, 0, 0, 0, 0};
}

struct NoteDelayFixture
{
    explicit NoteDelayFixture(std::int32_t delay)
    {
        processor.connectInport(0, &in.port);
        processor.attach(nullptr);
        processor.setInputActive(true);
        processor.initDelay(delay);
    }
    // Empties the source after the slice, so an event goes in once and does not return in the next
    // run.
    std::vector<NoteEvent> run(std::int32_t frames)
    {
        processor.processFunction()(contextOf(frames));
        in.events({});
        return eventsOf<NoteEvent>(processor.getOutport(0));
    }

    NotePdcDelayProcessor processor;
    NoteSource in;
};

// Frame 10 plus 100 is 110, past the first 64-frame slice, so the event waits in the queue and
// leaves at 110 - 64 = 46 in the second.
TEST(NoteDelay, AnEventLeavesInTheSliceItsDelayedFrameFallsInto)
{
    NoteDelayFixture f(100);
    f.in.events({noteAt(10, 0, 60)});
    EXPECT_TRUE(f.run(64).empty());
    ASSERT_EQ(f.processor.queue()->count(), 1);
    auto out = f.run(64);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].time, atFrame(46));
    EXPECT_EQ(out[0].key, 60);
    EXPECT_TRUE(f.run(64).empty());
}

TEST(NoteDelay, AChangedDelayKeepsQueuedEvents)
{
    NoteDelayFixture f(100);
    f.in.events({noteAt(10, 0, 60)});
    f.run(64);
    std::unique_ptr<Arguments> longer(NotePdcDelayProcessor::delayArguments(150));
    // Taken before the message is applied, to show that the queue with the waiting event is not
    // swapped for the new one.
    const NoteDelayQueue* queue = f.processor.queue();
    f.processor.applyAttribute(NotePdcDelayProcessor::delayMessage, longer.get());
    EXPECT_EQ(f.processor.queue(), queue); // kept; the fresh one goes back unused
    EXPECT_NE(Handover<NoteDelayQueue>::in(longer.get(), 1)->object, nullptr);
    EXPECT_TRUE(f.run(64).empty());
    auto out = f.run(64);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].time, atFrame(32)); // 10 + 150 - 128

    // Shorter than the time already waited: the event leaves at once, at frame 0.
    f.in.events({noteAt(0, 1, 60)});
    f.run(64);
    // The note-off has waited 64 frames by the next slice, so with a delay of 10 its time has
    // already passed.
    std::unique_ptr<Arguments> shorter(NotePdcDelayProcessor::delayArguments(10));
    f.processor.applyAttribute(NotePdcDelayProcessor::delayMessage, shorter.get());
    out = f.run(64);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].time, 0);
}

TEST(NoteDelay, ZeroDelayPassesThroughOnceTheQueueHasDrained)
{
    NoteDelayFixture f(0);
    f.in.events({noteAt(3, 0, 60)});
    // The link is in place before any slice has run.
    EXPECT_EQ(Outport::resolve(f.processor.getOutport(0)), &f.in.port);

    NoteDelayFixture g(100);
    g.in.events({noteAt(10, 0, 60)});
    g.run(64);
    std::unique_ptr<Arguments> zero(NotePdcDelayProcessor::delayArguments(0));
    g.processor.applyAttribute(NotePdcDelayProcessor::delayMessage, zero.get());
    EXPECT_EQ(Handover<NoteDelayQueue>::in(zero.get(), 1)->object, nullptr); // still draining
    g.in.events({noteAt(5, 1, 60)});
    auto out = g.run(64);
    ASSERT_EQ(out.size(), 2u); // the waiting note-on (late, at 0), then the note-off undelayed
    EXPECT_EQ(out[0].time, 0);
    EXPECT_EQ(out[1].time, atFrame(5));
    // The queue is empty now, so this slice can link the output to the source. Linking earlier
    // would have lost the waiting note-on.
    g.processor.processFunction()(contextOf(64));
    EXPECT_EQ(Outport::resolve(g.processor.getOutport(0)), &g.in.port);
}

TEST(NoteDelay, WhatDoesNotFitTheOutputLeavesInTheNextSlice)
{
    NoteDelayFixture f(1);
    std::vector<NoteEvent> many;
    // With a delay of 1, all 40 events fall due at frame 1 of the same slice, more than the output
    // holds.
    auto& buffer = f.in.port.writable<NoteEvent>();
    for (std::int32_t key = 0; key < 40; ++key)
        buffer.push(noteAt(0, 0, key));
    auto out = f.run(64);
    ASSERT_EQ(out.size(), std::size_t(NotePdcDelayProcessor::outputCapacity));
    EXPECT_EQ(out.back().time, atFrame(1));
    out = f.run(64);
    // 40 - 32 = 8 events are left and start at key 32, so the order is kept. Their time was in the
    // slice before, so they leave at frame 0.
    ASSERT_EQ(out.size(), 8u);
    EXPECT_EQ(out[0].key, 32);
    EXPECT_EQ(out[0].time, 0);
}

TEST(NoteDelay, InactiveInputWithNothingWaitingStopsWithAnEmptyOutput)
{
    NoteDelayFixture f(100);
    f.in.events({noteAt(10, 0, 60)});
    f.run(64);
    f.processor.setInputActive(false);
    EXPECT_FALSE(f.processor.processFunction().isNone()); // the note-on still waits
    f.in.events({noteAt(1, 0, 62)});                      // stale: not taken
    // Only the note for key 60 comes out, at 10 + 100 - 64 = 46; this empties the queue.
    EXPECT_EQ(f.run(64).size(), 1u);
    f.in.events({noteAt(1, 0, 61)}); // stale events of the inactive source
    EXPECT_TRUE(f.run(64).empty());
    EXPECT_TRUE(f.processor.processFunction().isNone());
    EXPECT_TRUE(eventsOf<NoteEvent>(f.processor.getOutport(0)).empty());
}

TEST(NoteDelayQueue, AFullQueueDropsWhatDoesNotFitAndTheNoteOffOfADroppedNoteOn)
{
    NoteDelayQueue queue;
    // Kind 2 is neither note-on nor note-off, so the filler leaves no trace in what the queue
    // remembers about dropped notes.
    for (std::int32_t i = 0; i < NoteDelayQueue::capacity; ++i)
        ASSERT_TRUE(queue.push(noteAt(0, 2, 1)));
    EXPECT_FALSE(queue.push(noteAt(1, 0, 60)));
    EXPECT_EQ(queue.front().time, 0); // nothing waiting was overwritten
    queue.pop();
    // A note-off without its note-on would reach the receiver unmatched, so it is dropped even
    // with a free place.
    EXPECT_FALSE(queue.push(noteAt(2, 1, 60))); // room again, but its note-on is gone
    // Another key is not affected. This event takes the free place and fills the queue again,
    // hence the next pop.
    EXPECT_TRUE(queue.push(noteAt(3, 1, 61)));
    queue.pop();
    EXPECT_TRUE(queue.push(noteAt(4, 1, 60)));   // only the one note-off went with it
    EXPECT_FALSE(queue.push(noteAt(5, 0, 200))); // full; no key to remember
    // The three are the note-on and the note-off of key 60 and the note-on of key 200.
    EXPECT_EQ(queue.droppedEvents(), 3u);
}

} // namespace
} // namespace engine

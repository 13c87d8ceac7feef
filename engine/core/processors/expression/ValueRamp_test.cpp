#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/dsp/InterpolationTables.h"
#include "engine/core/port/EventBuffer.h"
#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/processors/expression/ValueRamp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace engine {
namespace {

using namespace testsupport;

// 120 beats per minute at 48 kHz, transport stopped: 1/24000 beat per frame.
BlockContext stoppedContext(std::int32_t frames)
{
    BlockContext context = contextOf(frames, 48000);
    context.tempo = 120;
    context.beatsPerSample = 1.0 / 24000;
    return context;
}

// Renders one slice into a buffer with a guard frame after it; the values of the slice.
struct Rendered
{
    explicit Rendered(std::int32_t frames) : buffer(AudioBuffer::allocate(frames + 1, 1))
    {
        buffer->data()[frames] = 12345;
    }
    std::vector<float> render(ValueRamp& ramp, const BlockContext& context)
    {
        ramp.renderBlock(context, *buffer);
        std::vector<float> v;
        for (std::int32_t i = 0; i < context.frames; ++i)
            v.push_back(buffer->data()[i * buffer->stride]);
        return v;
    }
    AudioBuffer::Ptr buffer;
};

TEST(ValueRamp, ScheduledChangesTakeEffectAtTheirFrame)
{
    const BlockContext context = stoppedContext(32);
    ValueRamp ramp;
    ramp.schedule(0, 3, 3, 0, 0, 0);
    EXPECT_EQ(ramp.currentValue(), 3.0f);
    EXPECT_FALSE(ramp.hasPending());

    ramp.schedule(10, 5, 5, 0, 0, 0);
    Rendered out(32);
    const std::vector<float> v = out.render(ramp, context);
    for (std::int32_t i = 0; i < 32; ++i)
        ASSERT_EQ(v[std::size_t(i)], i < 10 ? 3.0f : 5.0f) << i;
    EXPECT_FALSE(ramp.hasPending());

    // Seven changes on frames 1 to 7, one per frame, in order.
    for (std::int32_t f = 1; f <= 7; ++f)
        ramp.schedule(f, float(f), float(f), 0, 0, 0);
    ramp.schedule(0, 0, 0, 0, 0, 0);
    const std::vector<float> steps = out.render(ramp, context);
    for (std::int32_t i = 0; i < 10; ++i)
        EXPECT_EQ(steps[std::size_t(i)], float(std::min(i, 7))) << i;
}

TEST(ValueRamp, PositionFollowsMusicalTimeWithoutClamping)
{
    BlockContext context = stoppedContext(64);
    ValueRamp ramp;
    ramp.schedule(0, 0, 1, 0, 1, 0); // one position per beat
    Rendered out(64);
    const std::vector<float> v = out.render(ramp, context);
    for (std::int32_t i = 0; i < 64; ++i)
        ASSERT_NEAR(v[std::size_t(i)], i / 24000.0, 1e-7) << i;
    EXPECT_NEAR(ramp.segment.position, 64 / 24000.0, 1e-7);

    ramp.schedule(0, 0, 1, 1.5f, 0, 0);
    EXPECT_EQ(ramp.currentValue(), 1.5f);
    ramp.schedule(0, 0, 2, 0.5f, 0, 0.5f); // bent inside 0..1
    EXPECT_FLOAT_EQ(ramp.currentValue(), 2 * bendCurve(0.5f, 0.5f));
    EXPECT_NE(ramp.currentValue(), 1.0f);

    // Standing still renders the constant start, whatever position and end would give.
    ramp.schedule(0, 2, 4, 0.5f, 0, 0);
    out.render(ramp, context);
    EXPECT_TRUE(out.buffer->isConstant());
    EXPECT_EQ(out.buffer->data()[7], 2.0f);

    // While playing, the per-frame table sets the step.
    std::vector<double> perFrame(64, 0.001);
    context.isPlaying = true;
    context.beatsPerFrameTable = perFrame.data();
    ramp.schedule(1, 0, 1, 0, 1, 0);
    ramp.advance(context, 0, 64);
    EXPECT_NEAR(ramp.segment.position, 63 * 0.001, 1e-6);
}

TEST(ValueRamp, FullRingAndChangesPastTheSliceStaySafe)
{
    const BlockContext context = stoppedContext(16);
    ValueRamp ramp;
    // Nine changes: the ring holds seven, so the oldest two are taken at once.
    for (std::int32_t f = 1; f <= 9; ++f)
        ramp.schedule(f, float(f), float(f), 0, 0, 0);
    EXPECT_EQ(ramp.pendingCount(), 7);
    EXPECT_EQ(ramp.currentValue(), 2.0f);

    // A change past the slice's end waits for the next slice and nothing is written past the end.
    ValueRamp late;
    late.schedule(20, 7, 7, 0, 0, 0);
    Rendered out(16);
    const std::vector<float> first = out.render(late, context);
    EXPECT_EQ(first.back(), 0.0f);
    EXPECT_EQ(out.buffer->data()[16], 12345.0f);
    EXPECT_TRUE(late.hasPending());
    const std::vector<float> second = out.render(late, context);
    EXPECT_EQ(second[3], 0.0f);
    EXPECT_EQ(second[4], 7.0f);
    EXPECT_FALSE(late.hasPending());

    // Advancing takes the changes of the slice and keeps the later ones.
    ValueRamp advanced;
    advanced.schedule(5, 1, 1, 0, 0, 0);
    advanced.schedule(30, 2, 2, 0, 0, 0);
    advanced.advanceBlock(context);
    EXPECT_EQ(advanced.currentValue(), 1.0f);
    EXPECT_EQ(advanced.pendingCount(), 1);
    advanced.advanceBlock(context);
    EXPECT_EQ(advanced.currentValue(), 2.0f);
}

TEST(NoteExpressionRamps, ResetKeysEmitOnlyWhatDiffersFromRest)
{
    NoteExpressionRamps ramps;
    EventBuffer<NoteEvent> out(16);
    const NoteEvent at{atFrame(3), 0, 60, 1, 0, 0, 0, 0};

    EXPECT_TRUE(ramps.resetKey(60));
    EXPECT_EQ(ramps.ramp(60, 3).currentValue(), 1.0f);
    EXPECT_EQ(ramps.ramp(60, 2).currentValue(), 0.0f);
    ramps.emitExpressions(out, 0x1F, at, 60, 60);
    EXPECT_EQ(out.count(), 0);

    ramps.applyExpressionEvent({atFrame(0), 2, 60, 0, 2, 0, 1, 0});       // pitch moving to 2
    ramps.applyExpressionEvent({atFrame(4), 4, 60, 0.5f, 0.5f, 0, 0, 0}); // pending
    ramps.applyExpressionEvent({atFrame(0), 1, 60, 9, 9, 0, 0, 0});       // not an expression kind
    ramps.emitExpressions(out, 0x1F, at, 60, 62);
    ASSERT_EQ(out.count(), 2);
    EXPECT_EQ(out[0].kind, 2);
    EXPECT_EQ(out[0].key, 62);
    EXPECT_EQ(out[0].time, atFrame(3));
    EXPECT_EQ(out[0].to, 2.0f);
    EXPECT_EQ(out[1].kind, 4);

    // Keys outside the 128 are refused before any set is touched.
    EXPECT_FALSE(ramps.resetKey(128));
    EXPECT_FALSE(ramps.resetKey(-1));
    ramps.applyExpressionEvent({0, 2, 300, 1, 1, 0, 0, 0});
    ramps.emitExpressions(out, 0x1F, at, 200, 0);
    EXPECT_EQ(ramps.activeKeys().count(), 1u);
}

} // namespace
} // namespace engine

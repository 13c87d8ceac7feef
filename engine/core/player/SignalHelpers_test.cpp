// The small helpers of the audio path: linear ramps, float clearing, note-event appends.
#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/dsp/ClearFloats.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/player/LinearRamp.h"
#include "engine/core/port/EventBuffer.h"
#include "engine/core/processors/expression/ValueRamp.h"

#include <gtest/gtest.h>

#include <vector>

namespace engine {
namespace {

// Renders one slice into a new buffer, so only the ramp carries state from one call to the next.
std::vector<float> render(LinearRamp& ramp, std::int32_t frames, std::int32_t* stride = nullptr)
{
    auto buffer = AudioBuffer::allocate(64, 1);
    BlockContext context;
    context.frames = frames;
    ramp.renderBlock(context, *buffer);
    if (stride)
        *stride = buffer->stride;
    std::vector<float> values;
    // A stride of 0 marks the constant form, where the frame count says nothing about the floats
    // filled; 8 of them are read, which is why the steady case of 16 frames expects 8 values.
    for (std::int32_t i = 0; i < (buffer->stride == 0 ? 8 : frames); ++i)
        values.push_back(buffer->data()[i]);
    return values;
}

TEST(LinearRamp, RendersJumpsGlidesAndHeldChanges)
{
    struct Case
    {
        const char* name;
        std::vector<LinearRamp::Change> changes;
        std::int32_t frames;
        std::vector<float> values; // the first frames of the slice
        std::int32_t stride;
    };
    // Each case starts at 0.5. In the last one the glide adds 0.25 per frame and gives 0.75 and
    // 1.0, the jump at frame 2 cancels the rest of it, and from frame 3 a glide of 2 adds 0.5 per
    // frame and then rests at 1.0. The held-back case has stride 1 because its ring is not empty,
    // although the value stands still.
    const Case cases[] = {
        {"steady", {}, 16, std::vector<float>(8, 0.5f), 0},
        {"jump at frame 0", {{0, 2.0f, 0}}, 6, {2, 2, 2, 2, 2, 2}, 1},
        {"glide of 4 from 0.5", {{0, 1.5f, 4}}, 7, {0.75f, 1.0f, 1.25f, 1.5f, 1.5f, 1.5f, 1.5f}, 1},
        {"jump inside", {{3, -1.0f, 0}}, 5, {0.5f, 0.5f, 0.5f, -1, -1}, 1},
        {"held back", {{-1, 9.0f, 0}}, 4, {0.5f, 0.5f, 0.5f, 0.5f}, 1},
        // A change past the slice takes effect at its end, never written past it.
        {"past the slice", {{500, 3.0f, 0}}, 4, {0.5f, 0.5f, 0.5f, 0.5f}, 1},
        {"glide then jump",
         {{0, 1.5f, 4}, {2, 0.0f, 0}, {3, 1.0f, 2}},
         6,
         {0.75f, 1.0f, 0.0f, 0.5f, 1.0f, 1.0f},
         1},
    };
    for (const Case& c : cases) {
        LinearRamp ramp;
        ramp.value = 0.5f;
        for (const auto& change : c.changes)
            ramp.schedule(change.frameOffset, change.target, change.length);
        std::int32_t stride = -1;
        // Exact comparison works because the values and steps are binary fractions that a float
        // holds without rounding.
        EXPECT_EQ(render(ramp, c.frames, &stride), c.values) << c.name;
        EXPECT_EQ(stride, c.stride) << c.name;
    }
}

TEST(LinearRamp, GlideOfFourFromZero)
{
    LinearRamp ramp;
    ramp.schedule(0, 1.0f, 4);
    EXPECT_EQ(render(ramp, 6), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f, 1.0f, 1.0f}));
    std::int32_t stride = -1;
    // The first slice used up the glide and emptied the ring, so this one takes the constant form.
    render(ramp, 6, &stride);
    EXPECT_EQ(stride, 0); // standing still again
}

TEST(LinearRamp, ChangesPastTheSliceLandAtItsEnd)
{
    LinearRamp ramp;
    ramp.schedule(500, 3.0f, 0);
    render(ramp, 4);
    EXPECT_EQ(ramp.value, 3.0f);
    EXPECT_EQ(ramp.readIndex, ramp.writeIndex);
    // A held-back change stays at the head until its frame is set.
    ramp.schedule(-1, 1.0f, 0);
    render(ramp, 4);
    EXPECT_EQ(ramp.value, 3.0f);
    // Setting the frame in place releases the change: frame 0 still gives 3, frames 1 and 2 give
    // 1.
    ramp.changes[std::size_t(ramp.readIndex)].frameOffset = 1;
    EXPECT_EQ(render(ramp, 3), (std::vector<float>{3.0f, 1.0f, 1.0f}));
}

TEST(ClearFloats, ClearsExactlyTheCount)
{
    for (std::uint32_t count : {0u, 1u, 7u, 8u, 13u, 16u, 33u}) {
        std::vector<float> v(40, 1.0f);
        // Starting one float in leaves index 0 as a guard in front, and even the largest count,
        // 33, leaves indices 34 to 39 as guards behind.
        clearFloats(v.data() + 1, count);
        for (std::uint32_t i = 0; i < 40; ++i)
            EXPECT_EQ(v[i], i >= 1 && i <= count ? 0.0f : 1.0f) << count << " at " << i;
    }
}

TEST(AppendNoteEvent, AppendsTheRecordAndDropsPastTheRoom)
{
    EventBuffer<NoteEvent> list(2);
    const ValueRamp::Segment value{0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
    // Frame 77 in 24.8 fixed point, 19712.
    const std::int32_t time = 77 * 256;
    EXPECT_TRUE(appendNoteEvent(value, list, 3, 61, &time));
    const NoteEvent& e = list[0];
    EXPECT_EQ(e.time, time);
    EXPECT_EQ(e.kind, 3);
    EXPECT_EQ(e.key, 61);
    EXPECT_EQ(e.value, 0.1f);
    EXPECT_EQ(e.to, 0.2f);
    EXPECT_EQ(e.position, 0.3f);
    EXPECT_EQ(e.rate, 0.4f);
    EXPECT_EQ(e.curve, 0.5f);
    EXPECT_TRUE(appendNoteEvent(value, list, 4, 62, &time));
    // The room of 2 is used up, so the third append must leave the count alone and raise only the
    // drop tally.
    EXPECT_FALSE(appendNoteEvent(value, list, 5, 63, &time));
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(list.droppedEvents(), 1u);

    // At the largest capacity the 16-bit count has no value to spare: 65538 appends without the
    // full check would wrap it round to 2.
    EventBuffer<NoteEvent> full(EventBufferBase::maxCapacity);
    for (std::int32_t i = 0; i < EventBufferBase::maxCapacity + 3; ++i)
        appendNoteEvent(value, full, 2, 0, &time);
    EXPECT_EQ(full.count(), EventBufferBase::maxCapacity);
    EXPECT_EQ(full.droppedEvents(), 3u);
}

} // namespace
} // namespace engine

/*
 * Splits the slice at the frames of the scheduled changes: each pass writes values up to the next
 * change, then loads it into value, step and remaining. That state outlives the call, so a glide
 * longer than the slice carries on in the next one.
 */
#include "engine/core/player/LinearRamp.h"

#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/graph/BlockContext.h"

#include <algorithm>

namespace engine {

void LinearRamp::renderBlock(const BlockContext& context, AudioBuffer& buffer) noexcept
{
    float* out = buffer.data();
    if (readIndex == writeIndex && remaining == 0) {
        for (std::uint32_t k = 0; k < AudioBuffer::constantFloats; ++k)
            out[k] = value;
        buffer.stride = 0;
        return;
    }
    buffer.stride = buffer.channels;
    const std::int32_t stride = buffer.channels;
    const std::int32_t frames = std::clamp(context.frames, 0, buffer.frames);
    std::int32_t i = 0;
    for (;;) {
        // A held change at the head also holds back the changes queued behind it.
        const bool closes = readIndex != writeIndex && changes[std::size_t(readIndex)].frameOffset != -1;
        // The lower bound i keeps frames from running backwards: offset 2 after offset 3 takes
        // effect at 3.
        const std::int32_t end =
            closes ? std::clamp(changes[std::size_t(readIndex)].frameOffset, i, frames) : frames;
        for (; i < end; ++i) {
            if (remaining > 0) {
                --remaining;
                value += step;
            }
            out[i * stride] = value;
        }
        if (!closes)
            return;
        const Change& c = changes[std::size_t(readIndex)];
        if (c.length <= 0) {
            value = c.target;
            step = 0;
            remaining = 0;
        } else {
            remaining = c.length;
            step = (c.target - value) / float(c.length);
        }
        readIndex = (readIndex + 1) % ringSize;
        if (i >= frames)
            return;
    }
}

} // namespace engine

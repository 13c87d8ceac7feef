/*
 * Turns a jump of a value into a per-frame approach that slows down near the target. setRange
 * derives the two speeds from the settings, and render applies them, keeping current from slice to
 * slice.
 */
#include "engine/core/processors/expression/ValueGlide.h"

#include "engine/core/dsp/AudioBuffer.h"

#include <algorithm>
#include <cmath>

namespace engine {

void ValueGlide::setRange(float newRange) noexcept
{
    range = newRange;
    k = range != 0 ? std::exp(speed - std::log(sampleRate)) / range : 1.0f;
    minimumStep = range * minimumFraction / sampleRate;
}

bool ValueGlide::render(AudioBuffer& buffer, std::int32_t frames) noexcept
{
    float* out = buffer.data();
    if (current == target || minimumFraction == glidingOff) {
        out[0] = target;
        buffer.makeConstant();
        return false;
    }
    frames = std::min(frames, buffer.frames);
    const std::int32_t stride = buffer.channels;
    buffer.stride = stride;
    const float step = std::abs(minimumStep);
    for (std::int32_t i = 0; i < frames; ++i) {
        const float distance = target - current;
        // Signed square of the distance: with k at 0.022846, a distance of 1 moves 0.022846 and a
        // distance of 0.1 about 0.00023.
        const float f = std::abs(distance) * k * distance;
        // A remainder within one step is replaced by the target itself, so rounding cannot leave
        // current beside it.
        if (std::abs(f) <= step || !std::isfinite(f))
            current = std::abs(distance) <= step ? target : current + std::copysign(step, distance);
        else
            current += f;
        for (std::int32_t c = 0; c < stride; ++c)
            out[i * stride + c] = current;
    }
    return true;
}

} // namespace engine

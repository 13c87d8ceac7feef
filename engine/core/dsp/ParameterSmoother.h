#pragma once
// The parameter smoother of processors that turn values into audio: a target and a current value;
// a range s fixes the coefficient c = e^(k - ln rate) / s (1 for s 0) and the least step
// m x s / rate. Per frame, with d = target - current, current moves by c x d x |d| while that step
// is larger than the least one (and no larger than d), else straight towards the target by at most the least
// step. When target and current are equal, or smoothing is off (m below 0), the output is constant. Audio
// thread only once set up; no allocation.

#include "engine/core/dsp/AudioBuffer.h"

#include <cmath>
#include <cstdint>

namespace engine {

struct ParameterSmoother
{
    float target = 0;
    float current = 0;
    float coefficient = 1;
    float maximumStep = 0;
    float rate = 44100; // the processor's sample rate (engine rate << rate shift)
    float k = 7.0f;     // steepness
    float m = 0.1f;     // least step per second in ranges; below 0 switches smoothing off
    float range = 1;

    void setRange(float s) noexcept
    {
        range = s;
        coefficient = s == 0 ? 1.0f : float(std::exp(double(k) - std::log(double(rate)))) / s;
        maximumStep = s * m / rate;
    }
    bool smoothing() const noexcept { return m >= 0; }

    // One frame's step from `c`.
    float next(float c) const noexcept
    {
        const float d = target - c;
        const float step = coefficient * d * std::fabs(d);
        if (std::fabs(step) >= std::fabs(d))
            return target; // a step past the target would overshoot
        if (std::fabs(step) > maximumStep)
            return c + step;
        return std::fabs(d) <= maximumStep ? target : c + (d > 0 ? maximumStep : -maximumStep);
    }

    // Writes `frames` values of one channel into the buffer; true while moving (a signal), false
    // when the buffer was made the constant target.
    bool render(AudioBuffer* out, std::int32_t frames) noexcept
    {
        float* data = out->data();
        if (target == current || !smoothing()) {
            for (std::uint32_t i = 0; i < AudioBuffer::constantFloats; ++i)
                data[i] = target;
            out->stride = 0;
            return false;
        }
        const std::int32_t channels = out->channels;
        if (channels == 1) { // the parameters' case: the same steps without the channel loop
            float c = current;
            for (std::int32_t i = 0; i < frames; ++i) {
                c = next(c);
                data[i] = c;
            }
            current = c;
            out->stride = 1;
            return true;
        }
        for (std::int32_t i = 0; i < frames; ++i) {
            current = next(current);
            for (std::int32_t c = 0; c < channels; ++c)
                data[i * channels + c] = current;
        }
        out->stride = channels;
        return true;
    }
};

} // namespace engine

#pragma once
// Small operations on the mono parameter signals of value atom nodes, which keep the constant form
// (stride 0) as long as every input is constant. Audio thread; no allocation.

#include "engine/core/dsp/AudioBuffer.h"

#include <cstdint>

namespace kvl::mirror::parameter_signals {

// The buffer as a mono signal of `frames` frames (a constant is spread out).
inline void expand(engine::AudioBuffer& buffer, std::int32_t frames) noexcept
{
    if (!buffer.isConstant())
        return;
    float* data = buffer.data();
    const float value = data[0];
    for (std::int32_t i = 0; i < frames; ++i)
        data[i] = value;
    buffer.stride = 1;
}

// out += amount x the first channel of source.
inline void addScaled(engine::AudioBuffer& out, const engine::AudioBuffer* source, float amount,
                      std::int32_t frames) noexcept
{
    if (!source)
        return;
    float* o = out.data();
    const float* s = source->data();
    if (source->isConstant()) {
        const std::int32_t n = out.isConstant() ? std::int32_t(engine::AudioBuffer::constantFloats) : frames;
        for (std::int32_t i = 0; i < n; ++i)
            o[i] += amount * s[0];
        return;
    }
    expand(out, frames);
    const std::int32_t stride = source->stride;
    for (std::int32_t i = 0; i < frames; ++i)
        o[i] += amount * s[i * stride];
}

// Clamps into [low, high] (NaN becomes low).
inline void clamp(engine::AudioBuffer& buffer, float low, float high, std::int32_t frames) noexcept
{
    float* data = buffer.data();
    const std::int32_t n = buffer.isConstant() ? std::int32_t(engine::AudioBuffer::constantFloats) : frames;
    for (std::int32_t i = 0; i < n; ++i)
        data[i] = data[i] >= low ? (data[i] <= high ? data[i] : high) : low;
}

// destination = source (mono, either form).
inline void copy(engine::AudioBuffer& destination, const engine::AudioBuffer& source,
                 std::int32_t frames) noexcept
{
    const std::int32_t n = source.isConstant() ? std::int32_t(engine::AudioBuffer::constantFloats) : frames;
    for (std::int32_t i = 0; i < n; ++i)
        destination.data()[i] = source.data()[i];
    destination.stride = source.stride;
}

} // namespace kvl::mirror::parameter_signals

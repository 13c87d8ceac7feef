#pragma once
// Small pieces the oscillator, LFO and audio atoms share: the parabolic sine of a 32-bit phase, the
// phase increment of a frequency, a 15-bit random source per processor, and the times and values
// of events of any kind. Header only; nothing allocates or locks.

#include "engine/core/port/Event.h"
#include "engine/core/port/EventBuffer.h"
#include "engine/core/port/EventOutport.h"
#include "engine/core/port/Inport.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace engine::oscillator {

// A cycle is 2^32 phase units; x = phase as a signed 32-bit number × 2^-31 lies in [-1, 1).
inline constexpr double phaseUnitsPerCycle = 4294967296.0;

// 4 (x − x|x|): a parabola through 0 at x = 0 and ±1, ±1 at x = ±0.5.
inline float parabolicSine(std::int32_t phase) noexcept
{
    const float x = float(phase) * 4.656612873077393e-10f; // 2^-31
    return 4.0f * (x - x * std::fabs(x));
}
// The parabola refined towards a sine: y + 0.225 (y|y| − y).
inline float refinedSine(float y) noexcept
{
    return 0.225f * (y * std::fabs(y) - y) + y;
}

// The phase step of `units` phase units per frame (frequency × 2^32 / rate), truncated towards zero
// and taken modulo 2^32: frequencies at or above half the rate, negative ones and any size map to a
// step on the circle, never to an out-of-range conversion. Not finite: 0.
inline std::uint32_t phaseStep(double units) noexcept
{
    if (units > -2147483648.0 && units < 2147483648.0)
        return std::uint32_t(std::int32_t(units));
    if (!std::isfinite(units))
        return 0;
    double wrapped = std::fmod(std::trunc(units), phaseUnitsPerCycle);
    if (wrapped < 0)
        wrapped += phaseUnitsPerCycle;
    return std::uint32_t(std::uint64_t(wrapped));
}

// A linear congruential source of 15-bit values (0 to 32767), one per processor: seeded by its
// owner, never shared, so that voices on different threads draw their own sequences.
class Random15
{
public:
    static constexpr std::int32_t max = 32767;

    explicit Random15(std::uint32_t seed = 1) noexcept : state_(seed) {}
    void seed(std::uint32_t seed) noexcept { state_ = seed; }
    std::int32_t next() noexcept
    {
        state_ = state_ * 1103515245u + 12345u;
        return std::int32_t((state_ >> 16) & 0x7FFF);
    }
    // next() / 32767: 0 to 1.
    float unit() noexcept { return float(next()) * 3.0518509e-5f; }
    std::uint32_t state() const noexcept { return state_; }

private:
    std::uint32_t state_;
};

// A seed that differs between processors (by address) and voices.
inline std::uint32_t seedFor(const void* owner, std::int32_t voice) noexcept
{
    auto x = std::uint64_t(reinterpret_cast<std::uintptr_t>(owner)) ^ (std::uint64_t(voice) << 32);
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    return std::uint32_t(x) | 1u;
}

// The events an inport reads this slice, whatever their kind: each starts with its 24.8 time.
struct AnyEvents
{
    explicit AnyEvents(const Inport& inport) noexcept
    {
        if (const EventBufferBase* buffer = resolvedEventBuffer(inport.source())) {
            data = buffer->data();
            size = buffer->eventSize();
            count = buffer->count();
        }
    }
    std::int32_t timeAt(std::int32_t i) const noexcept
    {
        std::int32_t time;
        std::memcpy(&time, data + std::size_t(i) * std::size_t(size), sizeof time);
        return time;
    }
    // The float after the time (a value event's value), or a note event's value.
    float valueAt(std::int32_t i) const noexcept
    {
        const std::size_t offset = size == std::int32_t(sizeof(NoteEvent)) ? offsetof(NoteEvent, value) : 4;
        float value = 0;
        if (std::size_t(size) >= offset + sizeof value)
            std::memcpy(&value, data + std::size_t(i) * std::size_t(size) + offset, sizeof value);
        return value;
    }

    const std::byte* data = nullptr;
    std::int32_t size = 0;
    std::int32_t count = 0;
};

} // namespace engine::oscillator

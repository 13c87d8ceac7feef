/*
 * Supplies the waveforms and the random values behind two of them. Six random values sit in a
 * ring, and three cubic segments are built over them; next() moves both windows on together, so
 * held and slide stay aligned.
 */
#include "engine/core/processors/lfo/SmoothRandom.h"

#include <cmath>
#include <numbers>

namespace engine::lfo {

namespace {

// The % operator keeps the sign, so -1 with n = 6 gives -1 and then 5.
std::int32_t wrap(std::int32_t i, std::int32_t n) noexcept
{
    const std::int32_t r = i % n;
    return r < 0 ? r + n : r;
}

} // namespace

// The cubic runs from y1 at t = 0 to y2 at t = 1, with end slopes y2 - y0 and y3 - y1, so
// consecutive segments join smoothly.
void SmoothRandom::build(std::int32_t segment, std::int32_t first) noexcept
{
    const float y0 = ring_[wrap(first, 6)], y1 = ring_[wrap(first + 1, 6)];
    const float y2 = ring_[wrap(first + 2, 6)], y3 = ring_[wrap(first + 3, 6)];
    float* k = segments_[segment];
    k[3] = y1;
    k[2] = y2 - y0;
    k[0] = y3 - y2 - y0 + y1;
    k[1] = y0 - y1 - k[0];
}

void SmoothRandom::reset() noexcept
{
    *this = SmoothRandom(random_.state());
    for (float& value : ring_)
        value = random_.unit();
    write_ = 0;
    segment_ = 0;
    for (std::int32_t i = 0; i < 3; ++i)
        build(wrap(segment_ + i, 3), write_ + i);
}

void SmoothRandom::next() noexcept
{
    ring_[write_] = random_.unit();
    write_ = wrap(write_ + 1, 6);
    segment_ = wrap(segment_ + 1, 3);
    // Only the furthest segment is rebuilt; its last point, write_ + 5, is the value just drawn.
    build(wrap(segment_ + 2, 3), write_ + 2);
}

float SmoothRandom::held(std::int32_t c) const noexcept
{
    return ring_[wrap(write_ + 2 + wrap(c, 6), 6)];
}

float SmoothRandom::slide(std::int32_t c, float t) const noexcept
{
    // This segment starts at ring slot write_ + 2 for c = 0, the value held(0) returns.
    const float* k = segments_[wrap(segment_ + 1 + wrap(c, 3), 3)];
    return ((t * k[0] + k[1]) * t * t) + t * k[2] + k[3];
}

float shapeValue(std::int32_t shape, double f, std::int32_t c, const SmoothRandom& random) noexcept
{
    switch (shape) {
    case sine:
        return float((std::sin(2 * std::numbers::pi * f) + 1) * 0.5);
    case triangle:
        return float(f <= 0.5 ? 2 * f : 2 * (1 - f));
    case square:
        return f < 0.5 ? 0.0f : 1.0f;
    case rampUp:
        return float(f);
    case rampDown:
        return float(1 - f);
    case sampleAndHold:
        return random.held(c);
    case sampleAndSlideCubic:
        return random.slide(c, float(f));
    default:
        // Unknown shapes give 0, which becomes -1 once a caller makes it bipolar.
        return 0;
    }
}

} // namespace engine::lfo

#pragma once

#include "engine/core/processors/OscillatorMath.h"

#include <cstdint>

namespace engine::lfo {

// The LFO shapes, by their codes.
enum Shape : std::int32_t {
    sine = 0,
    triangle = 1,
    square = 2,
    rampUp = 3,
    rampDown = 4,
    sampleAndHold = 5,
    sampleAndSlideCubic = 6,
};

// A source of random steps and of cubic slides between them: a ring of six values 0 to 1 and
// three cubic segments over it, each from four neighbouring values, spanning the middle two with
// matching slopes at the joins. Each processor owns its sources (and their generator).
class SmoothRandom
{
public:
    explicit SmoothRandom(std::uint32_t seed = 1) noexcept : random_(seed) {}

    // Clears everything, draws six values and builds the three segments.
    void reset() noexcept;
    // Draws one value and moves on by one segment.
    void next() noexcept;

    // The held value of a cycle offset c: ring[(w + 2 + c) mod 6].
    float held(std::int32_t c) const noexcept;
    // Segment (s + 1 + c) mod 3 at t (0 to 1).
    float slide(std::int32_t c, float t) const noexcept;

    std::int32_t cycleOffset = 0; // the integer part of phase plus phase offset at evaluation

private:
    void build(std::int32_t segment, std::int32_t first) noexcept;

    float ring_[6] = {};
    std::int32_t write_ = 0;
    float segments_[3][4] = {}; // k3, k2, k1, k0
    std::int32_t segment_ = 0;
    oscillator::Random15 random_;
};

// A shape's value in 0 to 1 at fraction f (0 to below 1) and cycle offset c; unknown codes give 0.
float shapeValue(std::int32_t shape, double f, std::int32_t c, const SmoothRandom& random) noexcept;

} // namespace engine::lfo

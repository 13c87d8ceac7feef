#pragma once

#include <cstdint>

namespace engine {

// Ramps a value across a block, four floats at a time: the record its owner fills (target,
// current, lane offsets, scale) and the store. With lane offsets {0.25, 0.5, 0.75, 1} and scale
// 4 / count, storeBlock writes a straight ramp from current toward target, (target − current) /
// count per float. Only lane 0 of target and current is used. Reentrant; owned by one processor.
struct LinearInterpolator
{
    // Writes `count` floats. Whole groups of 8 take the vector steps; a tail of fewer than 8 floats
    // continues the same ramp at the same per-float step.
    void storeBlock(float* destination, std::int32_t count) const noexcept;

    alignas(16) float target[4] = {};
    alignas(16) float current[4] = {};
    alignas(16) float laneOffsets[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    float scale = 0;
};

} // namespace engine

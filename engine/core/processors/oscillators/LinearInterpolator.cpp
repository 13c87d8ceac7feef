/*
 * Writes a straight ramp from two groups of four running values, each advanced by twice the group
 * step.
 */
#include "engine/core/processors/oscillators/LinearInterpolator.h"

namespace engine {

void LinearInterpolator::storeBlock(float* destination, std::int32_t count) const noexcept
{
    // With current 0, target 16 and 16 floats, scale is 0.25 and s is 4: a starts as 1, 2, 3, 4, b
    // as 5, 6, 7, 8, and both move on by 8.
    const float s = (target[0] - current[0]) * scale;
    float a[4], b[4];
    for (std::int32_t l = 0; l < 4; ++l) {
        a[l] = current[0] + laneOffsets[l] * s;
        b[l] = a[l] + s;
    }
    const std::int32_t whole = count - count % 8;
    for (std::int32_t i = 0; i < whole; i += 8) {
        for (std::int32_t l = 0; l < 4; ++l) {
            destination[i + l] = a[l];
            destination[i + 4 + l] = b[l];
            a[l] += 2 * s;
            b[l] += 2 * s;
        }
    }
    // The tail goes on from lane 0 at the step between neighbouring lanes.
    const float step = (laneOffsets[1] - laneOffsets[0]) * s;
    for (std::int32_t k = 0; whole + k < count; ++k)
        destination[whole + k] = a[0] + float(k) * step;
}

} // namespace engine

#include <cstdint>

namespace peers {

// from + (to - from) x position per frame, the position advancing by a fixed step; the position
// reached.
float linearRamp(float* o, float from, float to, float position, float step, std::int32_t frames)
{
    for (std::int32_t i = 0; i < frames; ++i) {
        o[i] = from + (to - from) * position;
        position += step;
    }
    return position;
}

} // namespace peers

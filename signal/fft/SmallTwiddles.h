#pragma once
// The twiddle constants of the straight-line kernels: cosines and sines of multiples of 2 pi / 64,
// each the float nearest to its exact value. Every small kernel of every level takes its factors
// from here, so that the levels that promise equal bits multiply by the same floats. Included
// only by sources compiled once per level: the helpers live in that level's namespace.

#include "signal/dispatch/LevelDispatch.h"

#ifndef SIMD_LEVEL
#error "compile per level"
#endif

namespace simd::SIMD_LEVEL_NS {

// cos(j pi / 32), j = 0..16.
inline constexpr float kCosPi32nd[17] = {1.0f,        0.99518472f, 0.98078525f, 0.95694035f, 0.92387953f,
                                         0.88192129f, 0.83146960f, 0.77301043f, 0.70710677f, 0.63439328f,
                                         0.55557024f, 0.47139674f, 0.38268343f, 0.29028466f, 0.19509032f,
                                         0.09801714f, 0.0f};

// cos and sin of 2 pi j / 64 for any integer j.
constexpr float cos64(int j)
{
    j &= 63;
    if (j > 32)
        j = 64 - j;
    return j <= 16 ? kCosPi32nd[j] : -kCosPi32nd[32 - j];
}
constexpr float sin64(int j)
{
    return cos64(j - 16);
}

// The same angles in steps of 2 pi / 32.
constexpr float cos32(int j)
{
    return cos64(2 * j);
}
constexpr float sin32(int j)
{
    return sin64(2 * j);
}

} // namespace simd::SIMD_LEVEL_NS

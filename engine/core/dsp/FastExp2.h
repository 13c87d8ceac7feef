#pragma once
// The engine's fast base-2 exponential: x + 127 is split into its integer part, which becomes the
// float's exponent, and its fraction f, whose mantissa is the cubic
// ((0.07912522 f + 0.2249463) f + 0.69592845) f + 1 (relative error below 1.5e-4, exact at whole
// numbers). Valid for exponents above -127: x at or below -127 gives 0 and x at or above 128 the
// largest float (never infinity, whose product with 0 would be a NaN); a NaN gives a NaN.
// Reentrant, no state. A known weakness: with trapping floating-point math (our flags) GCC keeps
// the two ends as branches, so the block form does not vectorise and runs at glibc exp2f's speed.

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace engine {

[[gnu::always_inline]] inline float fastExp2(float x) noexcept
{
    const float biased = x + 127.0f;
    if (!(biased > 0.0f))
        return biased != biased ? biased : 0.0f;
    if (biased >= 255.0f)
        return std::numeric_limits<float>::max();
    const auto whole = static_cast<std::int32_t>(biased); // floor: biased is positive
    const float f = biased - static_cast<float>(whole);
    const float mantissa = ((0.07912522f * f + 0.2249463f) * f + 0.69592845f) * f + 1.0f;
    return std::bit_cast<float>(static_cast<std::uint32_t>(whole) << 23) * mantissa;
}

// out[i] = fastExp2(in[i]) for count floats; in and out may be the same array.
inline void fastExp2Block(const float* in, float* out, std::int32_t count) noexcept
{
    for (std::int32_t i = 0; i < count; ++i)
        out[i] = fastExp2(in[i]);
}

} // namespace engine

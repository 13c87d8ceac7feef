#pragma once
// The accurate scalar path of the cosine, sine and tangent: argument reduction modulo pi/2 for
// large arguments, and the double-precision evaluations the special-argument routines use for
// every element of a block that holds a special one. Compiled once per level (TrigAccurate.cpp
// is a level source); every copy gives the same bits. Pure functions, any thread.

#include <cstdint>

namespace simd {

// x == quadrant * pi/2 + hi + lo (mod 2 pi), |hi + lo| <= pi/4, hi = hi + lo rounded.
struct ReducedArgument
{
    double hi;
    double lo;
};

} // namespace simd

#define SIMD_TRIG_ACCURATE_DECLARATIONS                                                                      \
    /* Reduces a finite x modulo pi/2; returns the quadrant 0..3. Meant for |x| >= 2^17 (it */               \
    /* is exact from much lower, Cody-Waite below 2^30, the bits of 4/pi from there up). */                  \
    std::int32_t simdTrigReduce(double x, ::simd::ReducedArgument* out);                                     \
    /* sin(x + lo + (16 q + offset) pi/32): offset 16 gives the cosine, 0 the sine. */                       \
    double simdSinCosAccurate(double x, double lo, std::int32_t q, std::int32_t offset);                     \
    /* Accurate results of a finite or NaN element (an infinity is the caller's case). */                    \
    double cos64Accurate(double x);                                                                          \
    float cos32Accurate(float x);                                                                            \
    float sin32Accurate(float x);                                                                            \
    float tan32Accurate(float x);

namespace simd::level0 {
SIMD_TRIG_ACCURATE_DECLARATIONS
}
namespace simd::level2 {
SIMD_TRIG_ACCURATE_DECLARATIONS
}
namespace simd::level3 {
SIMD_TRIG_ACCURATE_DECLARATIONS
}
namespace simd::level4 {
SIMD_TRIG_ACCURATE_DECLARATIONS
}
namespace simd::level5 {
SIMD_TRIG_ACCURATE_DECLARATIONS
}

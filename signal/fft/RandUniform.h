#pragma once
// Uniform random fill: the level bodies behind simdRandUniform.
//
// The values come from u, a subtract-with-borrow sequence (lags 2 and 3, a negative difference
// corrected by subtracting 18) seeded from the caller's state word, plus w, the linear
// congruential sequence w' = 69069 w + 1013904243 that restarts at 2061989128 in every call;
// their sum v (as a signed 32-bit word) maps to (low + high)/2 + (high - low) * K * v in double
// precision, K just above 2^-32. Only u carries over between calls, through the state word.

#include "signal/dispatch/LevelDispatch.h"

#include <cstdint>

#define SIMD_FFT_DECLARE_RAND_UNIFORM(level)                                                                 \
    namespace simd::level {                                                                                  \
    std::int32_t randUniform(float* dst, std::int32_t count, float low, float high,                          \
                             std::uint32_t* seedState);                                                      \
    /* count >= 1, pointers valid */                                                                         \
    void simdRandUniformKernel(float* dst, std::int32_t count, float low, float high,                        \
                               std::uint32_t* seedState);                                                    \
    }
SIMD_FFT_DECLARE_RAND_UNIFORM(level0)
SIMD_FFT_DECLARE_RAND_UNIFORM(level2)
SIMD_FFT_DECLARE_RAND_UNIFORM(level3)
SIMD_FFT_DECLARE_RAND_UNIFORM(level4)
SIMD_FFT_DECLARE_RAND_UNIFORM(level5)

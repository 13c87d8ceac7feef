#pragma once
// The steps that join the half-size complex transform to the real spectrum, and the scaling pass.
//
//   fftRealPostProcessForward(data, M, table): the forward complex result Z[0..M-1] (in place,
//       interleaved) becomes the bins X[1..M-1] of the real spectrum; pair 0 is neither read nor
//       written. table: the spec's forwardRealTwiddles.
//   fftRealPreProcessInverse(src, dst, M, table): bins X[1..M-1] of a packed spectrum become
//       twice the half-size spectrum whose complex inverse gives x[2n] + i x[2n+1]; pair 0 is not
//       read. src may equal dst. table: the spec's inverseRealTwiddles.
//   fftScale(factor, data, n): -8 for null data, -6 for n < 1; factor 1 leaves data, factor 0
//       writes +0.0 (over infinities and NaN too), anything else multiplies each float once.
//
// The tables are in the arrangement of the level's layout (FftLayout::realArrangement); the values
// and the arithmetic are the same at every level. M is a power of two of at least 16. Both steps take four
// bins at the front (from bin 1 up) and their four mirrors at the back per step (level 5: eight and
// eight, RealProcessingLevel5.cpp), reading all eight before
// writing any; the last step meets at bin M/2, which both halves compute: level 0 keeps the front
// half's result there, levels 2 to 5 the back half's. Each product and sum is rounded on its own.

#include "signal/dispatch/LevelDispatch.h"

#include <cstdint>

#define SIMD_FFT_DECLARE_REAL_PROCESSING(level)                                                              \
    namespace simd::level {                                                                                  \
    void fftRealPostProcessForward(float* data, std::int32_t m, const float* table);                         \
    void fftRealPreProcessInverse(const float* src, float* dst, std::int32_t m, const float* table);         \
    }
SIMD_FFT_DECLARE_REAL_PROCESSING(level0)
SIMD_FFT_DECLARE_REAL_PROCESSING(level2)
SIMD_FFT_DECLARE_REAL_PROCESSING(level3)
SIMD_FFT_DECLARE_REAL_PROCESSING(level4)
SIMD_FFT_DECLARE_REAL_PROCESSING(level5)

// fftScale: levels 3 and 5 have bodies of their own (level 3 over its memory helpers); levels 2
// and 4 run level 0's.
namespace simd::level0 {
std::int32_t fftScale(float factor, float* data, std::int32_t n);
}
namespace simd::level3 {
std::int32_t fftScale(float factor, float* data, std::int32_t n);
}
namespace simd::level5 {
std::int32_t fftScale(float factor, float* data, std::int32_t n);
}
namespace simd::level2 {
using level0::fftScale;
}
namespace simd::level4 {
using level0::fftScale;
}

#pragma once
// Complex transform of the medium orders: radix-2 decimation in time grouped into passes of
// radix 4 and 8, in place in a work area that holds the points in split blocks (4 real parts,
// then 4 imaginary parts, per 4 points) between the first and the last pass.
//
//   fftComplexForwardMedium(src, dst, n, twiddles, permutation, work): dst[k] = sum over j of
//       src[j] e^(-2 pi i j k / n), unscaled, natural order, interleaved; dst may equal src. The
//       bit reversal is folded into the first pass's loads. The passes run in dst when it differs
//       from src and is 16-byte aligned, else in work (8n bytes, 16-byte aligned), which is not
//       touched otherwise. n = 8 or n >= 16 at level 0, 64 to 131072 at levels 2 to 4.
//   fftComplexForwardPasses(data, n, twiddles, work, finalLayout): data already in bit-reversed
//       order becomes its transform in natural order, interleaved when finalLayout is 1, in split
//       blocks otherwise. Runs in data when it is 16-byte aligned, else in work. n >= 64.
//   The inverse operations use the positive exponent and read the same tables. A scale other than
//   1 multiplies every point of an interleaved result as it is stored (the same product as
//   scaling the result afterwards, without another pass over it); split-block results are never
//   scaled.
//
// Level 5 (ComplexMediumLevel5.cpp) works on eight-float vectors: n from 128 (its passes from 4096),
// split blocks of 8 points (8 real parts, then 8 imaginary parts) from the pass of size 16 on,
// and 32-byte alignment where the other levels ask for 16.
//
// twiddles: the spec's complexTwiddles, built for n with the pass plan of the level; permutation:
// its plain permutation table. No checks, no allocation, no state; reentrant.
//
// Bodies: level 0 (ComplexMedium.cpp, also run by level 1) and one body for levels 2, 3 and 4
// (ComplexMediumLevels234.cpp), which give the same bits as each other but not as level 0: their
// stage plans differ, and so do their eighth-turn roundings.

#include "signal/dispatch/LevelDispatch.h"

#include <cstddef>
#include <cstdint>

#define SIMD_FFT_DECLARE_COMPLEX_MEDIUM(level)                                                               \
    namespace simd::level {                                                                                  \
    void fftComplexForwardMedium(const float* src, float* dst, std::size_t n, const float* twiddles,         \
                                 const std::int32_t* permutation, float* work, float scale = 1.0f);          \
    void fftComplexInverseMedium(const float* src, float* dst, std::size_t n, const float* twiddles,         \
                                 const std::int32_t* permutation, float* work, float scale = 1.0f);          \
    void fftComplexForwardPasses(float* data, std::size_t n, const float* twiddles, float* work,             \
                                 std::int32_t finalLayout, float scale = 1.0f);                              \
    void fftComplexInversePasses(float* data, std::size_t n, const float* twiddles, float* work,             \
                                 std::int32_t finalLayout, float scale = 1.0f);                              \
    }
SIMD_FFT_DECLARE_COMPLEX_MEDIUM(level0)
SIMD_FFT_DECLARE_COMPLEX_MEDIUM(level2)
SIMD_FFT_DECLARE_COMPLEX_MEDIUM(level3)
SIMD_FFT_DECLARE_COMPLEX_MEDIUM(level4)
SIMD_FFT_DECLARE_COMPLEX_MEDIUM(level5)

#pragma once
// Complex transform of the large orders: a bit reversal of the whole array (through square tiles
// from the level's tiled order on: 64 x 64 points, 32 x 32 at level 3), a split into R = 2^s rows
// transformed by the medium passes (or split once more when still too long), and column passes of
// radix 8 and 4 over tiles of adjacent columns gathered into the work buffer. Out of place, the
// levels differ in how the source reaches the destination: by the permutation itself, or by a
// copy of the whole array (levels 2 to 4 from their bulk-copy order on) followed by the in-place
// permutation. Level 5 compiles the same code on eight-float vectors: its rows (the level-5 pass
// routines) leave split blocks of eight points, and its column passes take eight positions per
// step with column twiddles grouped by eight.
//
//   fftLargeForward(spec, src, dst, m, work): dst = the forward transform of the 2^m points of src
//       in natural order, interleaved, times the spec's scale when forwardScaled is set. src may
//       equal dst; otherwise it is only read. work: the spec's workBytes, 32-byte aligned.
//   fftLargeInverse: the same with the positive exponent and inverseScaled.
//   fftLargeForwardStep(spec, row, m, depth, work) / fftLargeInverseStep: one row of 2^m points
//       already in bit-reversed order, in place, left in split blocks (the deeper level of the
//       decomposition; depth >= 1 picks the column table).
//
// Internal kernels: no checks, no allocation, no state.

#include "signal/dispatch/LevelDispatch.h"
#include "signal/fft/FftReal.h"

#include <cstdint>

#define SIMD_FFT_DECLARE_LARGE_TRANSFORM(level)                                                              \
    namespace simd::level {                                                                                  \
    void fftLargeForward(const FftRealSpec* spec, const float* src, float* dst, std::int32_t m,              \
                         float* work);                                                                       \
    void fftLargeInverse(const FftRealSpec* spec, const float* src, float* dst, std::int32_t m,              \
                         float* work);                                                                       \
    void fftLargeForwardStep(const FftRealSpec* spec, float* row, std::int32_t m, std::int32_t depth,        \
                             float* work);                                                                   \
    void fftLargeInverseStep(const FftRealSpec* spec, float* row, std::int32_t m, std::int32_t depth,        \
                             float* work);                                                                   \
    }
SIMD_FFT_DECLARE_LARGE_TRANSFORM(level0)
SIMD_FFT_DECLARE_LARGE_TRANSFORM(level2)
SIMD_FFT_DECLARE_LARGE_TRANSFORM(level3)
SIMD_FFT_DECLARE_LARGE_TRANSFORM(level4)
SIMD_FFT_DECLARE_LARGE_TRANSFORM(level5)

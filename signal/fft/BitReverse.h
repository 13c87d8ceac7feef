#pragma once
// Bit-reversal permutation of blocks of n = 2^e complex points (8 bytes each: real, imaginary),
// driven by the spec's permutation table. Points move bit for bit; nothing is computed, checked or
// allocated. Any number of threads may permute different blocks with one table.
//
//   fftBitReverseInPlace(data, n, table): point i moves to rev_e(i). n = 8 or n >= 16; table is the
//       plain form built for n (n/4 + 1 entries 2 rev_(e-2)(i), float offsets, closing 0).
//   fftBitReverseCopy(src, dst, n, table): the same into a separate, non-overlapping dst.
//   fftBitReverseBlock(tile, n, pairs): one square tile of n = 2^m points in place, driven by the
//       pair list of the tiled table; row r, column c of the tile ends at row rev(c), column rev(r).
//       Does nothing for n < 4.

#include "signal/dispatch/LevelDispatch.h"

#include <cstddef>
#include <cstdint>

#define SIMD_FFT_DECLARE_BIT_REVERSE(level)                                                                  \
    namespace simd::level {                                                                                  \
    void fftBitReverseInPlace(float* data, std::size_t n, const std::int32_t* table);                        \
    void fftBitReverseCopy(const float* src, float* dst, std::size_t n, const std::int32_t* table);          \
    void fftBitReverseBlock(float* tile, std::size_t n, const std::int32_t* pairs);                          \
    }
SIMD_FFT_DECLARE_BIT_REVERSE(level0)
SIMD_FFT_DECLARE_BIT_REVERSE(level5)

// Levels 0 to 4 share one code: the routines of levels 2, 3 and 4 are the level-0 ones.
#define SIMD_FFT_SHARE_BIT_REVERSE(level)                                                                    \
    namespace simd::level {                                                                                  \
    using level0::fftBitReverseBlock;                                                                        \
    using level0::fftBitReverseCopy;                                                                         \
    using level0::fftBitReverseInPlace;                                                                      \
    }
SIMD_FFT_SHARE_BIT_REVERSE(level2)
SIMD_FFT_SHARE_BIT_REVERSE(level3)
SIMD_FFT_SHARE_BIT_REVERSE(level4)

#pragma once
// Spec block layout, sizes and life cycle.
//
// A spec block is, from its first 32-byte boundary: the FftRealSpec header (cleared first), then
// by order range
//   header only (orders 0..4):      nothing;
//   real tables only (5, 6; 7 at level 5): forward and inverse real twiddles, each 32-aligned;
//   medium:  the plain permutation table directly after the header (M/4 + 1 int32, unaligned),
//            the complex twiddles at the next boundary (given 8M bytes), then the real twiddles;
//   large:   the permutation table (plain, or tiled from the level's bound) directly after the
//            header, then, each 32-aligned, the innermost complex twiddles, the column twiddles
//            from the deepest split up to depth 0 (2^(k+2) bytes for a split of order k), and
//            the real twiddles.
// The size query and the initialisation of one layout always agree: every table lies inside the
// specBytes that the query returned.

#include "signal/dispatch/LevelDispatch.h"
#include "signal/fft/FftLayout.h"
#include "signal/fft/FftReal.h"

#include <cstdint>

namespace simd {

// Spec, scratch and work-buffer bytes of a spec of order with layout. Checks, in this order:
// order outside 0..30 -15, an output pointer null -8, scaling flag -16, order 30 -15. The outputs
// are written only on success. workBufferBytes is what simdFftRealBufferSize will report.
std::int32_t fftRealSpecSize(const FftLayout& layout, std::int32_t order, std::int32_t scalingFlag,
                             std::int32_t hint, std::int32_t* specBytes, std::int32_t* scratchBytes,
                             std::int32_t* workBufferBytes);

using FftZeroBytesFunction = std::int32_t (*)(void* dst, std::int32_t bytes);

// Lays out a spec with layout inside specBlock (at least specBytes), building the tables with the
// scratch block (at least scratchBytes; null when that is 0); clears the header with zeroBytes.
// Stores the spec (specBlock's first 32-byte boundary) in *specOut on success; leaves ownsMemory 0.
std::int32_t fftRealSpecInit(const FftLayout& layout, FftZeroBytesFunction zeroBytes, FftRealSpec** specOut,
                             std::int32_t order, std::int32_t scalingFlag, std::int32_t hint, void* specBlock,
                             void* scratch);

// The first checks of every transform: -8 for a null spec, -17 for an object that is not a live
// spec or a spec built by the create body of another level than `level`.
inline std::int32_t fftCheckSpec(const FftRealSpec* spec, std::int32_t level)
{
    if (spec == nullptr)
        return status::nullPointer;
    if (spec->identifier != fftSpecIdentifier || spec->level != level)
        return status::foreignSpec;
    return status::done;
}

} // namespace simd

// The life-cycle and allocation bodies of one level; simd::level0 serves levels 0 and 1.
#define SIMD_FFT_DECLARE_SPEC_BODIES(level)                                                                  \
    namespace simd::level {                                                                                  \
    std::int32_t fftRealSpecSize(std::int32_t order, std::int32_t scalingFlag, std::int32_t hint,            \
                                 std::int32_t* specBytes, std::int32_t* scratchBytes,                        \
                                 std::int32_t* workBufferBytes);                                             \
    std::int32_t fftRealSpecInit(FftRealSpec** specOut, std::int32_t order, std::int32_t scalingFlag,        \
                                 std::int32_t hint, void* specBlock, void* scratch);                         \
    std::int32_t fftRealCreate(FftRealSpec** specOut, std::int32_t order, std::int32_t scalingFlag,          \
                               std::int32_t hint);                                                           \
    std::int32_t fftRealBufferSize(const FftRealSpec* spec, std::int32_t* bytesOut);                         \
    std::int32_t fftRealDestroy(FftRealSpec* spec);                                                          \
    void* alignedMalloc(std::int32_t bytes);                                                                 \
    void alignedFree(void* block);                                                                           \
    }
SIMD_FFT_DECLARE_SPEC_BODIES(level0)
SIMD_FFT_DECLARE_SPEC_BODIES(level2)
SIMD_FFT_DECLARE_SPEC_BODIES(level3)
SIMD_FFT_DECLARE_SPEC_BODIES(level4)
SIMD_FFT_DECLARE_SPEC_BODIES(level5)

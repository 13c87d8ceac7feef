#pragma once
// The real transform drivers: the bodies behind the six transform operations of the public
// interface. A driver checks its arguments (null spec -8; not a live spec of this level's layout
// -17; null src or dst -8; a missing work buffer that cannot be allocated -9), all before the
// first write, then picks the kernel family by order:
//   orders 0..4   one small real kernel (scaling inside);
//   orders 5, 6   a small complex kernel on the block read as N/2 complex points;
//   medium        the medium complex transform, then the scaling pass;
//   bit reversal  at the one order where a level runs the permutation and the passes apart;
//   large         the large transform, which scales by itself;
// framed by the step that forms bins 0 and N/2 and the real post-processing (forward) or the
// pre-processing (inverse). src and dst may be one block; otherwise they must not overlap and
// src is only read. work may be null or any byte address holding simdFftRealBufferSize bytes;
// the driver uses it from its first 32-byte boundary and never touches it when the order needs
// none.

#include "signal/dispatch/LevelDispatch.h"
#include "signal/fft/FftReal.h"

#include <cstdint>

#define SIMD_FFT_DECLARE_TRANSFORMS(level)                                                                   \
    namespace simd::level {                                                                                  \
    std::int32_t fftRealForward(const float* src, float* dst, const FftRealSpec* spec, std::uint8_t* work);  \
    std::int32_t fftRealInverse(const float* src, float* dst, const FftRealSpec* spec, std::uint8_t* work);  \
    std::int32_t fftRealForwardAscending(const float* src, float* dst, const FftRealSpec* spec,              \
                                         std::uint8_t* work);                                                \
    std::int32_t fftRealInverseAscending(const float* src, float* dst, const FftRealSpec* spec,              \
                                         std::uint8_t* work);                                                \
    std::int32_t fftRealForwardAscendingInPlace(float* data, const FftRealSpec* spec, std::uint8_t* work);   \
    std::int32_t fftRealInverseAscendingInPlace(float* data, const FftRealSpec* spec, std::uint8_t* work);   \
    }
SIMD_FFT_DECLARE_TRANSFORMS(level0)
SIMD_FFT_DECLARE_TRANSFORMS(level2)
SIMD_FFT_DECLARE_TRANSFORMS(level3)
SIMD_FFT_DECLARE_TRANSFORMS(level4)
SIMD_FFT_DECLARE_TRANSFORMS(level5)

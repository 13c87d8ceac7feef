#pragma once
// Bin-by-bin multiplication of packed half spectra: the level bodies behind the five public
// operations and the two complex-pair kernels of the paired layout. Every product and every sum
// is rounded on its own (no fused multiply-add), so all levels and paths give the same bits.

#include "signal/dispatch/LevelDispatch.h"

#include <cstdint>

#define SIMD_FFT_DECLARE_SPECTRUM_MULTIPLY(level)                                                            \
    namespace simd::level {                                                                                  \
    std::int32_t mulPackedSpectrumInPlace(const float* src, float* srcDst, std::int32_t len);                \
    std::int32_t mulPackedSpectrum(const float* a, const float* b, float* dst, std::int32_t len);            \
    std::int32_t mulAscendingSpectrumInPlace(const float* src, float* srcDst, std::int32_t len);             \
    std::int32_t mulAscendingSpectrum(const float* a, const float* b, float* dst, std::int32_t len);         \
    std::int32_t mulConjAscendingSpectrumInPlace(const float* src, float* srcDst, std::int32_t len);         \
    /* count >= 1 complex pairs; srcDst may equal src, dst may equal a or b */                               \
    void simdMulComplexPairsInPlace(const float* src, float* srcDst, std::uint32_t count);                   \
    void simdMulComplexPairs(const float* a, const float* b, float* dst, std::uint32_t count);               \
    }
SIMD_FFT_DECLARE_SPECTRUM_MULTIPLY(level0)
SIMD_FFT_DECLARE_SPECTRUM_MULTIPLY(level2)
SIMD_FFT_DECLARE_SPECTRUM_MULTIPLY(level3)
SIMD_FFT_DECLARE_SPECTRUM_MULTIPLY(level4)
SIMD_FFT_DECLARE_SPECTRUM_MULTIPLY(level5)

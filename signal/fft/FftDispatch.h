#pragma once
// Dispatch tables of the FFT interface, one six-entry table per public operation, indexed by
// simdLevel. Entries 0 and 1 always hold the same body. Levels 2 to 5 have their own spec life
// cycle and transforms; every other entry holds the level-0 body for now. Tests force a level by
// calling an entry directly.

#include "signal/fft/FftReal.h"
#include "signal/fft/FftSetup.h"
#include "signal/fft/FftTransform.h"

#include <cstdint>

namespace simd::dispatch {

using FftRealCreateFn = std::int32_t(FftRealSpec**, std::int32_t, std::int32_t, std::int32_t);
using FftRealBufferSizeFn = std::int32_t(const FftRealSpec*, std::int32_t*);
using FftRealDestroyFn = std::int32_t(FftRealSpec*);
using AlignedMallocFn = void*(std::int32_t);
using AlignedFreeFn = void(void*);
using MulInPlaceFn = std::int32_t(const float*, float*, std::int32_t);
using MulFn = std::int32_t(const float*, const float*, float*, std::int32_t);
using RandUniformFn = std::int32_t(float*, std::int32_t, float, float, std::uint32_t*);
using FftRealTransformFn = std::int32_t(const float*, float*, const FftRealSpec*, std::uint8_t*);
using FftRealTransformInPlaceFn = std::int32_t(float*, const FftRealSpec*, std::uint8_t*);

extern FftRealCreateFn* const fftRealCreate[levelCount];
extern FftRealBufferSizeFn* const fftRealBufferSize[levelCount];
extern FftRealDestroyFn* const fftRealDestroy[levelCount];
extern AlignedMallocFn* const alignedMalloc[levelCount];
extern AlignedFreeFn* const alignedFree[levelCount];
extern MulInPlaceFn* const mulPackedSpectrumInPlace[levelCount];
extern MulFn* const mulPackedSpectrum[levelCount];
extern MulInPlaceFn* const mulAscendingSpectrumInPlace[levelCount];
extern MulFn* const mulAscendingSpectrum[levelCount];
extern MulInPlaceFn* const mulConjAscendingSpectrumInPlace[levelCount];
extern RandUniformFn* const randUniform[levelCount];
extern FftRealTransformFn* const fftRealForward[levelCount];
extern FftRealTransformFn* const fftRealInverse[levelCount];
extern FftRealTransformFn* const fftRealForwardAscending[levelCount];
extern FftRealTransformFn* const fftRealInverseAscending[levelCount];
extern FftRealTransformInPlaceFn* const fftRealForwardAscendingInPlace[levelCount];
extern FftRealTransformInPlaceFn* const fftRealInverseAscendingInPlace[levelCount];

} // namespace simd::dispatch

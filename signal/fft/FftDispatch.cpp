/*
 * Fills the dispatch tables and defines the C functions that call through them. Each public
 * function reads simdLevel, picks that entry of its operation's table and passes its arguments and
 * result through unchanged. The tables come from two macros: one repeats the level-0 body, the
 * other names a separate body for each level from 2 to 5. simdLevel must lie between 0 and 5,
 * since it is used as an index as it stands. It is read anew on each call, so it should stay the
 * same between calls that share a spec or a block.
 */
#include "signal/fft/FftDispatch.h"

#include "signal/fft/RandUniform.h"
#include "signal/fft/SpectrumMultiply.h"

namespace simd::dispatch {

// Operations whose level-0 body serves every level for now.
#define SIMD_FFT_BASELINE_TABLE(name)                                                                        \
    {                                                                                                        \
        &level0::name, &level0::name, &level0::name, &level0::name, &level0::name, &level0::name             \
    }
// Spec life cycle and transforms: every level from 2 on has its own.
#define SIMD_FFT_OWN_TABLE(name)                                                                             \
    {                                                                                                        \
        &level0::name, &level0::name, &level2::name, &level3::name, &level4::name, &level5::name             \
    }

// constinit makes the compiler fill the table, so code running during static initialisation
// elsewhere finds no null entry. The extern declaration in the header gives this const array
// external linkage; without it the array would be private to this source file. The entries are
// typed, so a level whose function has a different signature fails to compile.
constinit FftRealCreateFn* const fftRealCreate[levelCount] = SIMD_FFT_OWN_TABLE(fftRealCreate);
constinit FftRealBufferSizeFn* const fftRealBufferSize[levelCount] = SIMD_FFT_OWN_TABLE(fftRealBufferSize);
constinit FftRealDestroyFn* const fftRealDestroy[levelCount] = SIMD_FFT_OWN_TABLE(fftRealDestroy);
// Allocation and release both use the per-level macro, so a given index always names a matching
// pair from one level.
constinit AlignedMallocFn* const alignedMalloc[levelCount] = SIMD_FFT_OWN_TABLE(alignedMalloc);
constinit AlignedFreeFn* const alignedFree[levelCount] = SIMD_FFT_OWN_TABLE(alignedFree);
// With the baseline macro all six entries are the same pointer, so simdLevel does not affect the
// result. Giving one level its own body means replacing the macro with a written-out list or a new
// macro.
constinit MulInPlaceFn* const mulPackedSpectrumInPlace[levelCount] =
    SIMD_FFT_BASELINE_TABLE(mulPackedSpectrumInPlace);
constinit MulFn* const mulPackedSpectrum[levelCount] = SIMD_FFT_BASELINE_TABLE(mulPackedSpectrum);
constinit MulInPlaceFn* const mulAscendingSpectrumInPlace[levelCount] =
    SIMD_FFT_BASELINE_TABLE(mulAscendingSpectrumInPlace);
constinit MulFn* const mulAscendingSpectrum[levelCount] = SIMD_FFT_BASELINE_TABLE(mulAscendingSpectrum);
constinit MulInPlaceFn* const mulConjAscendingSpectrumInPlace[levelCount] =
    SIMD_FFT_BASELINE_TABLE(mulConjAscendingSpectrumInPlace);
constinit RandUniformFn* const randUniform[levelCount] = SIMD_FFT_BASELINE_TABLE(randUniform);
// The transforms use the same macro as spec creation, so at any index the spec is built and read
// by the same level's code.
constinit FftRealTransformFn* const fftRealForward[levelCount] = SIMD_FFT_OWN_TABLE(fftRealForward);
constinit FftRealTransformFn* const fftRealInverse[levelCount] = SIMD_FFT_OWN_TABLE(fftRealInverse);
constinit FftRealTransformFn* const fftRealForwardAscending[levelCount] =
    SIMD_FFT_OWN_TABLE(fftRealForwardAscending);
constinit FftRealTransformFn* const fftRealInverseAscending[levelCount] =
    SIMD_FFT_OWN_TABLE(fftRealInverseAscending);
constinit FftRealTransformInPlaceFn* const fftRealForwardAscendingInPlace[levelCount] =
    SIMD_FFT_OWN_TABLE(fftRealForwardAscendingInPlace);
constinit FftRealTransformInPlaceFn* const fftRealInverseAscendingInPlace[levelCount] =
    SIMD_FFT_OWN_TABLE(fftRealInverseAscendingInPlace);

#undef SIMD_FFT_BASELINE_TABLE
#undef SIMD_FFT_LEVEL_TABLE
#undef SIMD_FFT_TRANSFORM_TABLE

} // namespace simd::dispatch

// The public entries: one load of the level and one indirect call, no checks of their own.
extern "C" {

// The size is a signed 32-bit byte count, not a number of floats: a block for 8192 floats needs
// 32768.
void* simdMalloc(std::int32_t bytes)
{
    return simd::dispatch::alignedMalloc[simdLevel](bytes);
}

// Takes blocks obtained from simdMalloc. The level is looked up again here, so it must still be
// the one that allocated the block if the pair is to match.
void simdFree(void* block)
{
    simd::dispatch::alignedFree[simdLevel](block);
}

// The status is the return value and the spec comes back through specOut. The spec belongs to the
// caller until it is handed to simdFftRealDestroy.
std::int32_t simdFftRealCreate(FftRealSpec** specOut, std::int32_t order, std::int32_t scalingFlag,
                               std::int32_t hint)
{
    return simd::dispatch::fftRealCreate[simdLevel](specOut, order, scalingFlag, hint);
}

// Call this after creation and before the first transform, because it reads the spec to report how
// many bytes the work buffer needs.
std::int32_t simdFftRealBufferSize(const FftRealSpec* spec, std::int32_t* bytesOut)
{
    return simd::dispatch::fftRealBufferSize[simdLevel](spec, bytesOut);
}

// Must run at the level that created the spec, since each level from 2 on has its own destroy
// function. The work buffer is a separate allocation that the caller releases.
std::int32_t simdFftRealDestroy(FftRealSpec* spec)
{
    return simd::dispatch::fftRealDestroy[simdLevel](spec);
}

// srcDst is both the second factor and the destination, so its old contents are lost, while src is
// only read.
std::int32_t simdMulPackedSpectrumInPlace(const float* src, float* srcDst, std::int32_t len)
{
    return simd::dispatch::mulPackedSpectrumInPlace[simdLevel](src, srcDst, len);
}

// len counts floats, not bins: the order-13 convolution test passes 8192. That test also uses the
// same pointer for a and dst, so a new body must read its inputs before overwriting them.
std::int32_t simdMulPackedSpectrum(const float* a, const float* b, float* dst, std::int32_t len)
{
    return simd::dispatch::mulPackedSpectrum[simdLevel](a, b, dst, len);
}

std::int32_t simdMulAscendingSpectrumInPlace(const float* src, float* srcDst, std::int32_t len)
{
    return simd::dispatch::mulAscendingSpectrumInPlace[simdLevel](src, srcDst, len);
}

std::int32_t simdMulAscendingSpectrum(const float* a, const float* b, float* dst, std::int32_t len)
{
    return simd::dispatch::mulAscendingSpectrum[simdLevel](a, b, dst, len);
}

// Conjugation makes the two factors unequal in role, so src and srcDst cannot be swapped as in a
// plain product.
std::int32_t simdMulConjAscendingSpectrumInPlace(const float* src, float* srcDst, std::int32_t len)
{
    return simd::dispatch::mulConjAscendingSpectrumInPlace[simdLevel](src, srcDst, len);
}

// The generator's state lives with the caller behind seedState, and nothing is kept here, so
// separate states give separate sequences.
std::int32_t simdRandUniform(float* dst, std::int32_t count, float low, float high, std::uint32_t* seedState)
{
    return simd::dispatch::randUniform[simdLevel](dst, count, low, high, seedState);
}

std::int32_t simdFftRealForward(const float* src, float* dst, const FftRealSpec* spec, std::uint8_t* work)
{
    return simd::dispatch::fftRealForward[simdLevel](src, dst, spec, work);
}

// src and dst may be the same block, as in the convolution test, which inverts its product
// spectrum in place.
std::int32_t simdFftRealInverse(const float* src, float* dst, const FftRealSpec* spec, std::uint8_t* work)
{
    return simd::dispatch::fftRealInverse[simdLevel](src, dst, spec, work);
}

// The ascending transforms have their own tables, so their spectra must go to the ascending
// multiply functions and not to the packed ones.
std::int32_t simdFftRealForwardAscending(const float* src, float* dst, const FftRealSpec* spec,
                                         std::uint8_t* work)
{
    return simd::dispatch::fftRealForwardAscending[simdLevel](src, dst, spec, work);
}

std::int32_t simdFftRealInverseAscending(const float* src, float* dst, const FftRealSpec* spec,
                                         std::uint8_t* work)
{
    return simd::dispatch::fftRealInverseAscending[simdLevel](src, dst, spec, work);
}

// Goes through a table of its own instead of calling the two-pointer form with data twice, so a
// level can supply a separate in-place body.
std::int32_t simdFftRealForwardAscendingInPlace(float* data, const FftRealSpec* spec, std::uint8_t* work)
{
    return simd::dispatch::fftRealForwardAscendingInPlace[simdLevel](data, spec, work);
}

std::int32_t simdFftRealInverseAscendingInPlace(float* data, const FftRealSpec* spec, std::uint8_t* work)
{
    return simd::dispatch::fftRealInverseAscendingInPlace[simdLevel](data, spec, work);
}

} // extern "C"

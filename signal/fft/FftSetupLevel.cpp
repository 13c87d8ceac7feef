// The spec life-cycle bodies of one processor level (compiled once per level).
#include "signal/dispatch/LevelDispatch.h"
#include "signal/fft/FftSetup.h"
#include "signal/fft/MemoryHelpers.h"

namespace simd::SIMD_LEVEL_NS {

namespace {

// Resolved inside this level's namespace, so the shared init receives the simdZeroBytes built for
// the same level as the layout passed next to it.
constexpr FftZeroBytesFunction kZeroBytes = &simdZeroBytes;

} // namespace

std::int32_t fftRealSpecSize(std::int32_t order, std::int32_t scalingFlag, std::int32_t hint,
                             std::int32_t* specBytes, std::int32_t* scratchBytes,
                             std::int32_t* workBufferBytes)
{
    return simd::fftRealSpecSize(fftLayout(SIMD_LEVEL), order, scalingFlag, hint, specBytes, scratchBytes,
                                 workBufferBytes);
}

std::int32_t fftRealSpecInit(FftRealSpec** specOut, std::int32_t order, std::int32_t scalingFlag,
                             std::int32_t hint, void* specBlock, void* scratch)
{
    return simd::fftRealSpecInit(fftLayout(SIMD_LEVEL), kZeroBytes, specOut, order, scalingFlag, hint,
                                 specBlock, scratch);
}

std::int32_t fftRealCreate(FftRealSpec** specOut, std::int32_t order, std::int32_t scalingFlag,
                           std::int32_t hint)
{
    if (!specOut)
        return status::nullPointer;
    std::int32_t specBytes = 0, scratchBytes = 0, workBufferBytes = 0;
    // Bad arguments end here with the size query's status, before anything is allocated that would
    // need releasing.
    if (const std::int32_t st =
            fftRealSpecSize(order, scalingFlag, hint, &specBytes, &scratchBytes, &workBufferBytes)) {
        return st;
    }
    void* block = simdAlignedAlloc(specBytes);
    if (!block)
        return status::noMemory;
    void* scratch = nullptr;
    // Orders that report 0 scratch bytes skip the second allocation, and init then gets a null
    // scratch pointer.
    if (scratchBytes > 0) {
        scratch = simdAlignedAlloc(scratchBytes);
        if (!scratch) {
            simdAlignedFree(block);
            return status::noMemory;
        }
    }
    FftRealSpec* spec = nullptr;
    const std::int32_t st = fftRealSpecInit(&spec, order, scalingFlag, hint, block, scratch);
    // The tables no longer need the scratch once init returns, so it is released before the status
    // test and both outcomes are covered.
    simdAlignedFree(scratch);
    if (st != status::done) {
        simdAlignedFree(block);
        return st;
    }
    // Set only after init has succeeded. It tells fftRealDestroy to free the block, which init by
    // itself leaves to the caller.
    spec->ownsMemory = 1;
    *specOut = spec;
    return status::done;
}

// A positive workBytes is reported with 32 bytes on top: 32768 for order 13 gives 32800, while 0
// stays 0.
std::int32_t fftRealBufferSize(const FftRealSpec* spec, std::int32_t* bytesOut)
{
    if (!bytesOut || !spec)
        return status::nullPointer;
    if (spec->identifier != fftSpecIdentifier)
        return status::foreignSpec;
    *bytesOut = spec->workBytes <= 0 ? 0 : spec->workBytes + 32;
    return status::done;
}

std::int32_t fftRealDestroy(FftRealSpec* spec)
{
    if (!spec)
        return status::nullPointer;
    if (spec->identifier != fftSpecIdentifier)
        return status::foreignSpec;
    // Cleared before the block can go. In a caller-owned block, which stays readable, this makes a
    // second destroy return foreignSpec.
    spec->identifier = 0;
    // Blocks from create hold the spec at their start: simdAlignedAlloc blocks are 32-byte aligned.
    if (spec->ownsMemory == 1)
        simdAlignedFree(spec);
    return status::done;
}

void* alignedMalloc(std::int32_t bytes)
{
    return simdAlignedAlloc(bytes);
}

void alignedFree(void* block)
{
    simdAlignedFree(block);
}

} // namespace simd::SIMD_LEVEL_NS

// Real transform drivers of one processor level (compiled once per level).
#include "signal/fft/FftTransform.h"

#include "signal/fft/BitReverse.h"
#include "signal/fft/ComplexMedium.h"
#include "signal/fft/FftLayout.h"
#include "signal/fft/FftSetup.h"
#include "signal/fft/FftTables.h"
#include "signal/fft/LargeTransform.h"
#include "signal/fft/MemoryHelpers.h"
#include "signal/fft/RealProcessing.h"
#include "signal/fft/SmallKernels.h"

#include <cstring>

namespace simd::SIMD_LEVEL_NS {

namespace {

// Path bounds of this level's drivers (real orders); the spec layout of the level matches them.
struct DriverRanges
{
    std::int32_t lastSmallComplex; // small complex kernels from order 5 up to this
    std::int32_t lastMedium;       // medium transform up to this
    std::int32_t bitReverseOrder;  // permutation then passes at this order; 0 when none
};
constexpr DriverRanges kRanges[] = {{6, 16, 17}, {6, 16, 17}, {6, 17, 18},
                                    {6, 15, 16}, {6, 18, 0},  {7, 19, 0}};

namespace routines = ::simd::SIMD_LEVEL_NS;
constexpr DriverRanges kDriver = kRanges[SIMD_LEVEL];
constexpr std::int32_t kSpecLevel = SIMD_LEVEL == 1 ? 0 : SIMD_LEVEL;

std::int32_t checkArguments(const float* src, const float* dst, const FftRealSpec* spec)
{
    if (const std::int32_t st = fftCheckSpec(spec, kSpecLevel))
        return st;
    if (!src || !dst)
        return status::nullPointer;
    return status::done;
}

// The caller's work buffer from its first 32-byte boundary, or one of workBytes allocated here
// (released by the destructor). Null when the order needs none.
class WorkBuffer
{
public:
    WorkBuffer(const FftRealSpec* spec, std::uint8_t* given)
    {
        if (spec->workBytes <= 0)
            return;
        if (given) {
            area_ = reinterpret_cast<float*>(fftAlign32(given));
        } else {
            owned_ = simdAlignedAlloc(spec->workBytes);
            area_ = static_cast<float*>(owned_);
        }
    }
    ~WorkBuffer() { simdAlignedFree(owned_); }
    WorkBuffer(const WorkBuffer&) = delete;
    WorkBuffer& operator=(const WorkBuffer&) = delete;

    bool failed(const FftRealSpec* spec) const { return spec->workBytes > 0 && !area_; }
    float* area() const { return area_; }

private:
    void* owned_ = nullptr;
    float* area_ = nullptr;
};

const FftSmallKernelBlock& forwardBlock()
{
    return fftSmallForwardKernels[SIMD_LEVEL];
}
const FftSmallKernelBlock& inverseBlock()
{
    return fftSmallInverseKernels[SIMD_LEVEL];
}

bool isLarge(std::int32_t order)
{
    return order > kDriver.lastMedium && order != kDriver.bitReverseOrder;
}

// The factor the last complex pass applies as it stores (1: none) and whether the result still
// needs scaling after it: a zero factor clears the result instead, which a product would not do
// for infinities and NaNs.
struct ScalePlan
{
    float fused = 1.0f;
    bool after = false;
};
ScalePlan planScale(bool scaled, float factor)
{
    if (!scaled)
        return {};
    if (factor == 0.0f)
        return {1.0f, true};
    return {factor, false};
}

// Steps 4 to 6 of the forward: the complex transform of the M points from src into dst, the
// scaling, bins 0 and N/2 and the post-processing. dst ends in the paired layout.
void forwardComplexPath(const float* src, float* dst, const FftRealSpec* spec, float* work)
{
    const std::int32_t order = spec->order;
    const std::size_t n = std::size_t{1} << order;
    const std::size_t m = n / 2;
    const bool scaled = spec->forwardScaled == 1;
    if (isLarge(order)) {
        routines::fftLargeForward(spec, src, dst, order - 1, work);
    } else if (order <= kDriver.lastSmallComplex) {
        const FftSmallKernelBlock& block = forwardBlock();
        if (scaled) {
            block.complexScaled[order - 1](src, dst, spec->scale);
        } else {
            block.complex[order - 1](src, dst);
        }
    } else {
        const ScalePlan plan = planScale(scaled, spec->scale);
        if (order <= kDriver.lastMedium) {
            routines::fftComplexForwardMedium(src, dst, m, spec->complexTwiddles, spec->permutation, work,
                                              plan.fused);
        } else if constexpr (kDriver.bitReverseOrder != 0) {
            if (src == dst) {
                routines::fftBitReverseInPlace(dst, m, spec->permutation);
            } else {
                routines::fftBitReverseCopy(src, dst, m, spec->permutation);
            }
            routines::fftComplexForwardPasses(dst, m, spec->complexTwiddles, work, 1, plan.fused);
        }
        if (plan.after)
            routines::fftScale(spec->scale, dst, static_cast<std::int32_t>(n));
    }
    const float a = dst[0], b = dst[1];
    dst[0] = b + a;
    dst[1] = a - b;
    routines::fftRealPostProcessForward(dst, static_cast<std::int32_t>(m), spec->forwardRealTwiddles);
}

// Step 6 of the inverse: the complex inverse of the pre-processed M points in dst, in place.
void inverseComplexPath(float* dst, const FftRealSpec* spec, float* work)
{
    const std::int32_t order = spec->order;
    const std::size_t n = std::size_t{1} << order;
    const std::size_t m = n / 2;
    const bool scaled = spec->inverseScaled == 1;
    if (isLarge(order)) {
        routines::fftLargeInverse(spec, dst, dst, order - 1, work);
        return;
    }
    if (order <= kDriver.lastSmallComplex) {
        const FftSmallKernelBlock& block = inverseBlock();
        if (scaled) {
            block.complexScaled[order - 1](dst, dst, spec->scale);
        } else {
            block.complex[order - 1](dst, dst);
        }
        return;
    }
    const ScalePlan plan = planScale(scaled, spec->scale);
    if (order <= kDriver.lastMedium) {
        routines::fftComplexInverseMedium(dst, dst, m, spec->complexTwiddles, spec->permutation, work,
                                          plan.fused);
    } else if constexpr (kDriver.bitReverseOrder != 0) {
        routines::fftBitReverseInPlace(dst, m, spec->permutation);
        routines::fftComplexInversePasses(dst, m, spec->complexTwiddles, work, 1, plan.fused);
    }
    if (plan.after)
        routines::fftScale(spec->scale, dst, static_cast<std::int32_t>(n));
}

void runSmallReal(const FftSmallKernelBlock& block, const float* src, float* dst, std::int32_t order,
                  bool scaled, float scale)
{
    if (scaled) {
        block.realScaled[order](src, dst, scale);
    } else {
        block.real[order](src, dst);
    }
}

// Paired to ascending: bin N/2 moves from index 1 to the end.
void pairedToAscending(float* data, std::size_t n)
{
    if (n <= 2)
        return;
    const float top = data[1];
    std::memmove(data + 1, data + 2, (n - 2) * sizeof(float));
    data[n - 1] = top;
}

template <bool ascending>
std::int32_t forward(const float* src, float* dst, const FftRealSpec* spec, std::uint8_t* work)
{
    if (const std::int32_t st = checkArguments(src, dst, spec))
        return st;
    const std::int32_t order = spec->order;
    const std::size_t n = std::size_t{1} << order;
    if (order <= kLastHeaderOnlyOrder) {
        runSmallReal(forwardBlock(), src, dst, order, spec->forwardScaled == 1, spec->scale);
    } else {
        WorkBuffer buffer(spec, work);
        if (buffer.failed(spec))
            return status::noMemory;
        forwardComplexPath(src, dst, spec, buffer.area());
    }
    if constexpr (ascending)
        pairedToAscending(dst, n);
    return status::done;
}

} // namespace

std::int32_t fftRealForward(const float* src, float* dst, const FftRealSpec* spec, std::uint8_t* work)
{
    return forward<false>(src, dst, spec, work);
}

std::int32_t fftRealForwardAscending(const float* src, float* dst, const FftRealSpec* spec,
                                     std::uint8_t* work)
{
    return forward<true>(src, dst, spec, work);
}

std::int32_t fftRealInverse(const float* src, float* dst, const FftRealSpec* spec, std::uint8_t* work)
{
    if (const std::int32_t st = checkArguments(src, dst, spec))
        return st;
    const std::int32_t order = spec->order;
    const bool scaled = spec->inverseScaled == 1;
    if (order <= kLastHeaderOnlyOrder) {
        runSmallReal(inverseBlock(), src, dst, order, scaled, spec->scale);
        return status::done;
    }
    WorkBuffer buffer(spec, work);
    if (buffer.failed(spec))
        return status::noMemory;
    const std::int32_t m = std::int32_t{1} << (order - 1);
    const float x0 = src[0], xHalf = src[1];
    routines::fftRealPreProcessInverse(src, dst, m, spec->inverseRealTwiddles);
    dst[0] = x0 + xHalf;
    dst[1] = x0 - xHalf;
    inverseComplexPath(dst, spec, buffer.area());
    return status::done;
}

std::int32_t fftRealInverseAscending(const float* src, float* dst, const FftRealSpec* spec,
                                     std::uint8_t* work)
{
    if (const std::int32_t st = checkArguments(src, dst, spec))
        return st;
    const std::int32_t order = spec->order;
    const std::size_t n = std::size_t{1} << order;
    const bool scaled = spec->inverseScaled == 1;
    // Rebuild the paired layout from the top index down, so src equal to dst is safe.
    if (order <= kLastHeaderOnlyOrder) {
        const float top = src[n - 1];
        dst[0] = src[0];
        for (std::size_t j = n - 1; j-- > 1;)
            dst[j + 1] = src[j];
        if (n > 1)
            dst[1] = top;
        runSmallReal(inverseBlock(), dst, dst, order, scaled, spec->scale);
        return status::done;
    }
    WorkBuffer buffer(spec, work);
    if (buffer.failed(spec))
        return status::noMemory;
    const float e = src[0], f = src[n - 1];
    std::memmove(dst + 2, src + 1, (n - 2) * sizeof(float));
    dst[0] = f + e;
    dst[1] = e - f;
    routines::fftRealPreProcessInverse(dst, dst, static_cast<std::int32_t>(n / 2), spec->inverseRealTwiddles);
    inverseComplexPath(dst, spec, buffer.area());
    return status::done;
}

std::int32_t fftRealForwardAscendingInPlace(float* data, const FftRealSpec* spec, std::uint8_t* work)
{
    return fftRealForwardAscending(data, data, spec, work);
}

std::int32_t fftRealInverseAscendingInPlace(float* data, const FftRealSpec* spec, std::uint8_t* work)
{
    return fftRealInverseAscending(data, data, spec, work);
}

} // namespace simd::SIMD_LEVEL_NS

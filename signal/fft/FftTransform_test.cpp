/*
 * Checks the real transforms from two sides: by operation, against known spectra, round trips and
 * error codes, and by level, where the output of one level's spec is compared bit for bit with
 * another level or with the same steps called by hand. makeSpec supplies an owned spec for the
 * first kind, and work buffers are sized from what the spec reports. Comparison is exact where two
 * paths perform the same arithmetic and within a tolerance where rounding or the place of the
 * scaling may differ.
 */
#include "signal/fft/BitReverse.h"
#include "signal/fft/ComplexMedium.h"
#include "signal/fft/FftDispatch.h"
#include "signal/fft/FftReal.h"
#include "signal/fft/FftTestSupport.h"
#include "signal/fft/LargeTransform.h"
#include "signal/fft/RealProcessing.h"
#include "signal/fft/SmallKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using simd::testing::GuardedBuffer;

// Order 17 already takes different routes by level: bit reversal and passes at level 0, the medium
// transform at level 2, the large one at level 3.
constexpr std::int32_t kLastOrder = 17; // the large orders have tests of their own (FftLarge_test)
constexpr std::int32_t kFlags[] = {1, 2, 4, 8};

struct SpecDeleter
{
    void operator()(FftRealSpec* s) const { simdFftRealDestroy(s); }
};
using SpecPtr = std::unique_ptr<FftRealSpec, SpecDeleter>;

SpecPtr makeSpec(std::int32_t order, std::int32_t flag)
{
    FftRealSpec* spec = nullptr;
    EXPECT_EQ(simdFftRealCreate(&spec, order, flag, 0), 0) << order;
    return SpecPtr(spec);
}

// Builds the expected ascending layout by moving bin N/2 from index 1 to the end: {a, b, c, d}
// becomes {a, c, d, b}. Sizes 1 and 2 are the same in both layouts.
std::vector<float> ascendingFromPaired(const std::vector<float>& paired)
{
    std::vector<float> a = paired;
    if (a.size() > 2) {
        a.erase(a.begin() + 1);
        a.push_back(paired[1]);
    }
    return a;
}

// The four out-of-place transforms and the two in-place ones, through the public entries.
enum class Op { forward, inverse, forwardAscending, inverseAscending };

std::int32_t transform(Op op, const float* src, float* dst, const FftRealSpec* spec, std::uint8_t* work)
{
    switch (op) {
    case Op::forward:
        return simdFftRealForward(src, dst, spec, work);
    case Op::inverse:
        return simdFftRealInverse(src, dst, spec, work);
    case Op::forwardAscending:
        if (src == dst)
            return simdFftRealForwardAscendingInPlace(dst, spec, work);
        return simdFftRealForwardAscending(src, dst, spec, work);
    case Op::inverseAscending:
        if (src == dst)
            return simdFftRealInverseAscendingInPlace(dst, spec, work);
        return simdFftRealInverseAscending(src, dst, spec, work);
    }
    return 1;
}

TEST(FftTransform, ImpulseConstantAndAlternatingInBothLayouts)
{
    for (std::int32_t order = 0; order <= kLastOrder; ++order) {
        SCOPED_TRACE(order);
        const std::size_t n = std::size_t{1} << order;
        const SpecPtr spec = makeSpec(order, 8);
        std::vector<float> impulse(n, 0.0f), ones(n, 1.0f), alternating(n), out(n);
        impulse[0] = 1.0f;
        for (std::size_t i = 0; i < n; ++i)
            alternating[i] = i % 2 ? -1.0f : 1.0f;
        // Grows with N because the constant and alternating blocks sum to N in one bin: about 0.13
        // at order 17, where that bin is 131072.
        const float tolerance = 1e-6f * float(n);

        ASSERT_EQ(simdFftRealForward(impulse.data(), out.data(), spec.get(), nullptr), 0);
        for (std::size_t i = 0; i < n; ++i) {
            // An impulse has 1 + 0i in each bin. Indices 0 and 1 hold the real bins 0 and N/2,
            // then real parts sit at even indices and imaginary parts at odd ones, so N = 8 gives
            // 1 1 1 0 1 0 1 0.
            ASSERT_NEAR(out[i], i < 2 || i % 2 == 0 ? 1.0f : 0.0f, 1e-6f) << i;
        }
        ASSERT_EQ(simdFftRealForward(ones.data(), out.data(), spec.get(), nullptr), 0);
        EXPECT_NEAR(out[0], float(n), tolerance);
        for (std::size_t i = 1; i < n; ++i)
            ASSERT_NEAR(out[i], 0.0f, tolerance) << i;
        if (n < 2)
            continue;
        // The alternating block lies wholly in bin N/2, which the ascending layout keeps at index
        // N - 1, so from N = 4 on a bin left at index 1 would fail here.
        ASSERT_EQ(simdFftRealForwardAscending(alternating.data(), out.data(), spec.get(), nullptr), 0);
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_NEAR(out[i], i == n - 1 ? float(n) : 0.0f, tolerance) << i;
    }
}

// Forward then inverse gives the block for flags 1, 2 and 4 and N times it for flag 8, in both
// layouts, in place and out of place; the two paths agree bit for bit, src stays unchanged and
// nothing outside the N floats is written.
TEST(FftTransform, RoundTripsAtEveryOrderFlagLayoutAndPlacement)
{
    for (std::int32_t order = 0; order <= kLastOrder; ++order) {
        const std::size_t n = std::size_t{1} << order;
        const std::size_t bytes = 4 * n;
        const std::vector<float> x = simd::testing::fftRandomInput(n, unsigned(order));
        for (std::int32_t flag : kFlags) {
            SCOPED_TRACE(::testing::Message() << "order " << order << ", flag " << flag);
            const SpecPtr spec = makeSpec(order, flag);
            std::int32_t workBytes = 0;
            ASSERT_EQ(simdFftRealBufferSize(spec.get(), &workBytes), 0);
            // The spare byte lets the same buffer be passed from data() + 1 with the reported size
            // still behind it, which puts the work area at a different alignment than the first
            // call.
            std::vector<std::uint8_t> work(std::size_t(workBytes) + 1);
            for (bool ascending : {false, true}) {
                const Op fwd = ascending ? Op::forwardAscending : Op::forward;
                const Op inv = ascending ? Op::inverseAscending : Op::inverse;
                GuardedBuffer src(bytes, 4), spectrum(bytes, 0), back(bytes, 8);
                std::memcpy(src.data(), x.data(), bytes);
                ASSERT_EQ(transform(fwd, src.as<float>(), spectrum.as<float>(), spec.get(), work.data()), 0);
                ASSERT_EQ(std::memcmp(src.data(), x.data(), bytes), 0);

                std::vector<float> inPlace = x;
                ASSERT_EQ(transform(fwd, inPlace.data(), inPlace.data(), spec.get(), work.data() + 1), 0);
                ASSERT_EQ(std::memcmp(inPlace.data(), spectrum.data(), bytes), 0);

                std::vector<float> spectrumCopy(spectrum.as<float>(), spectrum.as<float>() + n);
                // With a null work pointer the driver allocates its own, so the later comparison
                // with the in-place result also covers given against allocated work memory.
                ASSERT_EQ(transform(inv, spectrum.as<float>(), back.as<float>(), spec.get(), nullptr), 0);
                ASSERT_EQ(std::memcmp(spectrum.data(), spectrumCopy.data(), bytes), 0);
                ASSERT_EQ(transform(inv, inPlace.data(), inPlace.data(), spec.get(), work.data()), 0);
                ASSERT_EQ(std::memcmp(inPlace.data(), back.data(), bytes), 0);
                ASSERT_TRUE(src.guardsIntact() && spectrum.guardsIntact() && back.guardsIntact());

                const float gain = flag == 8 ? float(n) : 1.0f;
                const float* y = back.as<float>();
                double err = 0, norm = 0;
                for (std::size_t i = 0; i < n; ++i) {
                    err += (double(y[i]) - gain * x[i]) * (double(y[i]) - gain * x[i]);
                    norm += double(gain * x[i]) * (gain * x[i]);
                }
                // The bound rises with the order and stays above zero at order 0: 4 * 1.19e-7
                // there, 72 * 1.19e-7 or about 8.6e-6 at order 17.
                EXPECT_LT(std::sqrt(err / norm), 4 * FLT_EPSILON * (order + 1));
            }
        }
    }
}

// Both comparisons can be exact: the forward variants differ by moving floats after the transform,
// and the ascending inverse brings its input to the paired inverse's values before the shared
// steps.
TEST(FftTransform, AscendingIsThePairedLayoutWithBinHalfAtTheEnd)
{
    for (std::int32_t order : {0, 1, 2, 4, 5, 6, 7, 13}) {
        const std::size_t n = std::size_t{1} << order;
        const SpecPtr spec = makeSpec(order, 2);
        const std::vector<float> x = simd::testing::fftRandomInput(n, 99);
        std::vector<float> paired(n), ascending(n), a(n), b(n);
        ASSERT_EQ(simdFftRealForward(x.data(), paired.data(), spec.get(), nullptr), 0);
        ASSERT_EQ(simdFftRealForwardAscending(x.data(), ascending.data(), spec.get(), nullptr), 0);
        EXPECT_EQ(ascending, ascendingFromPaired(paired)) << order;
        ASSERT_EQ(simdFftRealInverse(paired.data(), a.data(), spec.get(), nullptr), 0);
        ASSERT_EQ(simdFftRealInverseAscending(ascending.data(), b.data(), spec.get(), nullptr), 0);
        EXPECT_EQ(a, b) << order;
    }
}

// Flag 1 divides the forward by N and flag 8 leaves it alone. The factor may be applied inside a
// kernel or the last pass, so results are compared within a tolerance and not by bits.
TEST(FftTransform, ScaledAndUnscaledSpecsDifferOnlyByTheScale)
{
    for (std::int32_t order : {0, 3, 4, 6, 9, 14}) {
        const std::size_t n = std::size_t{1} << order;
        const SpecPtr plain = makeSpec(order, 8), forwardScaled = makeSpec(order, 1);
        const std::vector<float> x = simd::testing::fftRandomInput(n, 5);
        std::vector<float> a(n), b(n);
        ASSERT_EQ(simdFftRealForward(x.data(), a.data(), plain.get(), nullptr), 0);
        ASSERT_EQ(simdFftRealForward(x.data(), b.data(), forwardScaled.get(), nullptr), 0);
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_NEAR(b[i], a[i] / float(n), 1e-6f) << order << ":" << i;
    }
}

// The work argument is untouched where an order needs none, and any address of the reported
// size gives the result of a null work pointer.
TEST(FftTransform, WorkBufferUseFollowsTheOrder)
{
    for (std::int32_t order = 0; order <= kLastOrder; ++order) {
        const std::size_t n = std::size_t{1} << order;
        const SpecPtr spec = makeSpec(order, 2);
        std::int32_t workBytes = -1;
        ASSERT_EQ(simdFftRealBufferSize(spec.get(), &workBytes), 0);
        EXPECT_EQ(workBytes == 0, order <= 6) << order;
        GuardedBuffer work(std::size_t(workBytes), 3);
        const std::vector<float> x = simd::testing::fftRandomInput(n, 1);
        std::vector<float> a(n), b(n);
        ASSERT_EQ(simdFftRealForward(x.data(), a.data(), spec.get(), nullptr), 0);
        ASSERT_EQ(simdFftRealForward(x.data(), b.data(), spec.get(), work.data()), 0);
        EXPECT_EQ(a, b) << order;
        EXPECT_TRUE(work.guardsIntact()) << order;
        if (workBytes == 0) {
            std::uint8_t canary[64];
            std::memset(canary, 0x5A, sizeof canary);
            // The driver must not write through the pointer when workBytes is 0: WorkBuffer
            // returns before looking at it and the path receives null.
            ASSERT_EQ(simdFftRealInverse(a.data(), b.data(), spec.get(), canary), 0);
            for (std::uint8_t c : canary)
                ASSERT_EQ(c, 0x5A);
        }
    }
}

TEST(FftTransform, RefusesBadArgumentsInOrderAndWritesNothing)
{
    const SpecPtr spec = makeSpec(8, 2);
    std::vector<float> src(256, 1.0f), dst(256, 7.0f);
    FftRealSpec foreign{};
    using simd::dispatch::FftRealTransformFn;
    for (FftRealTransformFn* const* table :
         {simd::dispatch::fftRealForward, simd::dispatch::fftRealInverse,
          simd::dispatch::fftRealForwardAscending, simd::dispatch::fftRealInverseAscending}) {
        EXPECT_EQ(table[0](src.data(), dst.data(), nullptr, nullptr), -8);
        // Null data pointers together with a bad spec still give -17, not -8, because the spec is
        // checked first; the zeroed foreign object is not a live spec.
        EXPECT_EQ(table[0](nullptr, nullptr, &foreign, nullptr), -17);
        EXPECT_EQ(table[0](nullptr, dst.data(), spec.get(), nullptr), -8);
        EXPECT_EQ(table[0](src.data(), nullptr, spec.get(), nullptr), -8);
    }
    EXPECT_EQ(simdFftRealForwardAscendingInPlace(nullptr, spec.get(), nullptr), -8);
    EXPECT_EQ(simdFftRealInverseAscendingInPlace(dst.data(), &foreign, nullptr), -17);
    EXPECT_EQ(simdFftRealInverseAscendingInPlace(dst.data(), nullptr, nullptr), -8);
    for (float f : dst)
        ASSERT_EQ(f, 7.0f);
}

TEST(FftTransform, MissingWorkBufferThatCannotBeAllocatedGivesMinusNine)
{
    // Created while the normal allocator is installed, so that only the work buffer of the
    // transform fails; order 10 needs one.
    const SpecPtr spec = makeSpec(10, 2);
    const SimdAllocator saved = simdAllocator;
    simdAllocator.allocate = [](std::size_t) -> void* { return nullptr; };
    std::vector<float> src(1024, 1.0f), dst(1024, 7.0f);
    const std::int32_t st = simdFftRealForward(src.data(), dst.data(), spec.get(), nullptr);
    // Restored ahead of the checks, since a failed ASSERT returns from the test and would leave
    // the process with an allocator that gives nothing.
    simdAllocator = saved;
    EXPECT_EQ(st, -9);
    for (float f : dst)
        ASSERT_EQ(f, 7.0f);
}

// The orders of the small kernels at level 5, every operation and scaling flag, against level 0:
// the same bits where level 5 runs the same operations (real orders 0 to 4; orders 5 and 6 in an
// unscaled direction). The 64-point kernel of order 7 and the scaled 16- and 32-point kernels,
// which scale at another point, meet the oracle bound (FftLevels_test) instead.
TEST(FftTransform, SmallOrdersOfLevel5GiveTheLevelZeroBits)
{
    using namespace simd::testing;
    SIMD_FFT_SKIP_UNLESS_MACHINE_RUNS(5);
    for (std::int32_t order = 0; order <= 6; ++order) {
        for (std::int32_t flag : kFlags) {
            const FftLevelSpec base(0, order, flag), spec(5, order, flag);
            for (FftOp op : kFftOps) {
                // Orders 5 and 6 are compared only where the operation's scale is 1: with flag 8
                // in both directions, with flag 1 only in the inverse.
                if (order > 4 && spec.scaleOf(op) != 1.0)
                    continue;
                const std::vector<float> input = fftRandomInput(spec.points(), 40 + unsigned(order));
                EXPECT_TRUE(sameBits(fftRun(base, op, input), fftRun(spec, op, input)))
                    << "order " << order << ", flag " << flag << ", " << fftOpName(op);
            }
        }
    }
}

// The routines of one level that its transform bodies choose between.
struct LevelRoutines
{
    // Typed from level 2's declarations, so a level whose routine has another signature fails to
    // compile when its table entry is built.
    decltype(&simd::level2::fftComplexForwardMedium) forwardMedium, inverseMedium;
    decltype(&simd::level2::fftComplexForwardPasses) forwardPasses, inversePasses;
    decltype(&simd::level2::fftLargeForward) forwardLarge, inverseLarge;
    decltype(&simd::level2::fftRealPostProcessForward) post;
    decltype(&simd::level2::fftRealPreProcessInverse) pre;
};
// Initializes the members in declaration order. Forward and inverse of a pair share one type, so
// the compiler would accept them swapped.
#define SIMD_FFT_LEVEL_ROUTINES(ns)                                                                          \
    LevelRoutines                                                                                            \
    {                                                                                                        \
        &ns::fftComplexForwardMedium, &ns::fftComplexInverseMedium, &ns::fftComplexForwardPasses,            \
            &ns::fftComplexInversePasses, &ns::fftLargeForward, &ns::fftLargeInverse,                        \
            &ns::fftRealPostProcessForward, &ns::fftRealPreProcessInverse                                    \
    }

// Names the branches of the driver's choice by order: real kernel up to 4, complex kernel up to
// lastSmallComplex, medium up to lastMedium, passes at bitReverseOrder, large beyond.
enum class Route { realKernel, complexKernel, medium, passes, large };

// Each transform, run step by step with the routines of the route its order takes, gives the bits
// of the level's body: the orders on both sides of every hand-over of levels 2, 3 and 4. (The medium
// route and the passes route run one stage plan and give the same bits; the others differ.)
TEST(FftTransform, LevelsTwoToFourTakeTheRouteOfTheirOrder)
{
    using namespace simd::testing;
    struct Row
    {
        int level;
        std::int32_t order;
        Route route;
    };
    // The rows follow the driver's range table and must change with it: level 2 ends medium at 17
    // and has its passes at 18, level 3 at 15 and 16, and level 4 ends medium at 18 with no passes
    // order, so 19 is already large.
    constexpr Row kRows[] = {
        {2, 0, Route::realKernel},    {2, 4, Route::realKernel},    {2, 5, Route::complexKernel},
        {2, 6, Route::complexKernel}, {2, 7, Route::medium},        {2, 17, Route::medium},
        {2, 18, Route::passes},       {2, 19, Route::large},        {3, 0, Route::realKernel},
        {3, 4, Route::realKernel},    {3, 5, Route::complexKernel}, {3, 6, Route::complexKernel},
        {3, 7, Route::medium},        {3, 15, Route::medium},       {3, 16, Route::passes},
        {3, 17, Route::large},        {4, 4, Route::realKernel},    {4, 5, Route::complexKernel},
        {4, 6, Route::complexKernel}, {4, 7, Route::medium},        {4, 18, Route::medium},
        {4, 19, Route::large},
    };
    // Indexed by level - 2, so the entries must stay contiguous and in level order.
    const LevelRoutines routines[] = {SIMD_FFT_LEVEL_ROUTINES(simd::level2),
                                      SIMD_FFT_LEVEL_ROUTINES(simd::level3),
                                      SIMD_FFT_LEVEL_ROUTINES(simd::level4)};
    for (const Row& row : kRows) {
        if (!machineRuns(row.level))
            continue;
        SCOPED_TRACE(::testing::Message() << "level " << row.level << ", order " << row.order);
        const LevelRoutines& r = routines[row.level - 2];
        // Flag 8 leaves both directions unscaled, which is why the unscaled kernels and the factor
        // 1.0f below match the driver.
        const FftLevelSpec level(row.level, row.order, 8);
        const FftRealSpec* spec = level.get();
        const std::size_t n = level.points(), m = n / 2;
        const simd::FftSmallKernelBlock& forwardBlock = simd::fftSmallForwardKernels[row.level];
        const simd::FftSmallKernelBlock& inverseBlock = simd::fftSmallInverseKernels[row.level];
        const std::vector<float> x = fftRandomInput(n, unsigned(row.order) + 60);
        std::vector<float> work(spec->workBytes / sizeof(float) + 8);
        float* w = work.data();
        std::vector<float> forward(n), inverse(n);

        if (row.route == Route::realKernel) {
            forwardBlock.real[row.order](x.data(), forward.data());
            inverseBlock.real[row.order](x.data(), inverse.data());
        } else {
            switch (row.route) {
            case Route::complexKernel:
                // N reals are read as M = N/2 complex points, so the complex tables are indexed by
                // order - 1: order 5 uses entry 4, the 16-point kernel.
                forwardBlock.complex[row.order - 1](x.data(), forward.data());
                break;
            case Route::medium:
                r.forwardMedium(x.data(), forward.data(), m, spec->complexTwiddles, spec->permutation, w,
                                1.0f);
                break;
            case Route::passes:
                // Level 0's permutation serves for the level's own here: it only moves points, so
                // it cannot change the bits.
                simd::level0::fftBitReverseCopy(x.data(), forward.data(), m, spec->permutation);
                r.forwardPasses(forward.data(), m, spec->complexTwiddles, w, 1, 1.0f);
                break;
            default:
                r.forwardLarge(spec, x.data(), forward.data(), row.order - 1, w);
            }
            // Complex point 0 holds the sum of the even samples in a and of the odd ones in b, so
            // the bins are a + b and a - b: 3 and 1 give bin 0 = 4 and bin N/2 = 2. Both are read
            // before either slot is overwritten.
            const float a = forward[0], b = forward[1];
            forward[0] = b + a;
            forward[1] = a - b;
            r.post(forward.data(), std::int32_t(m), spec->forwardRealTwiddles);

            r.pre(x.data(), inverse.data(), std::int32_t(m), spec->inverseRealTwiddles);
            // Undoes that step up to a factor of 2: bins 4 and 2 give 6 and 2, twice the sums 3
            // and 1. With the factor M of the unscaled complex inverse this makes the round-trip
            // gain N.
            inverse[0] = x[0] + x[1];
            inverse[1] = x[0] - x[1];
            float* d = inverse.data();
            switch (row.route) {
            case Route::complexKernel:
                inverseBlock.complex[row.order - 1](d, d);
                break;
            case Route::medium:
                r.inverseMedium(d, d, m, spec->complexTwiddles, spec->permutation, w, 1.0f);
                break;
            case Route::passes:
                simd::level0::fftBitReverseInPlace(d, m, spec->permutation);
                r.inversePasses(d, m, spec->complexTwiddles, w, 1, 1.0f);
                break;
            default:
                r.inverseLarge(spec, d, d, row.order - 1, w);
            }
        }
        EXPECT_TRUE(sameBits(forward, fftRun(level, FftOp::forward, x)));
        // The random x serves as the spectrum here; N floats of the paired layout need no
        // symmetry, since they hold only half of the bins.
        EXPECT_TRUE(sameBits(inverse, fftRun(level, FftOp::inverse, x)));
    }
}

#undef SIMD_FFT_LEVEL_ROUTINES

// Level 4 runs level 2's medium transform, real processing and large decomposition with its own
// constants: the same bits wherever the constants agree, that is everywhere but real orders 19 and
// 20, where level 2 already reads its real twiddles in two-level form (and differs in rounding).
TEST(FftTransform, LevelFourGivesTheLevelTwoBitsWhereTheirConstantsAgree)
{
    using namespace simd::testing;
    SIMD_FFT_SKIP_UNLESS_MACHINE_RUNS(4);
    // Leaves out 19 and 20. Order 18 crosses routes, level 2 running bit reversal and passes where
    // level 4 runs the medium transform; 7 to 17 are medium at both, and 21 and 22 large at both.
    for (std::int32_t order : {7, 12, 17, 18, 21, 22}) {
        const FftLevelSpec two(2, order, 2), four(4, order, 2);
        for (FftOp op : kFftOps) {
            const std::vector<float> input = fftRandomInput(two.points(), unsigned(order) + 90);
            EXPECT_TRUE(sameBits(fftRun(two, op, input), fftRun(four, op, input)))
                << "order " << order << ", " << fftOpName(op);
        }
    }
}

} // namespace

#include "signal/fft/RealProcessing.h"

#include "signal/fft/FftDispatch.h"
#include "signal/fft/FftReal.h"
#include "signal/fft/FftSetup.h"
#include "signal/fft/FftTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using simd::testing::GuardedBuffer;

class Spec
{
public:
    explicit Spec(std::int32_t order) { EXPECT_EQ(simd::level0::fftRealCreate(&spec_, order, 8, 0), 0); }
    ~Spec() { simd::level0::fftRealDestroy(spec_); }
    const FftRealSpec* operator->() const { return spec_; }

private:
    FftRealSpec* spec_ = nullptr;
};

constexpr std::int32_t kOrders[] = {5, 6, 7, 10, 13, 17};

TEST(RealProcessing, AllOnesHalfSpectrumGivesOnesAndLeavesPairZero)
{
    for (std::int32_t order : kOrders) {
        const Spec spec(order);
        const std::int32_t m = std::int32_t{1} << (order - 1);
        std::vector<float> z(2 * m);
        for (std::int32_t k = 0; k < m; ++k)
            z[2 * k] = 1.0f, z[2 * k + 1] = 0.0f;
        z[0] = 7.0f;
        z[1] = -3.0f;
        simd::level0::fftRealPostProcessForward(z.data(), m, spec->forwardRealTwiddles);
        EXPECT_EQ(z[0], 7.0f);
        EXPECT_EQ(z[1], -3.0f);
        for (std::int32_t k = 1; k < m; ++k) {
            ASSERT_NEAR(z[2 * k], 1.0f, 1e-6) << order << ":" << k;
            ASSERT_NEAR(z[2 * k + 1], 0.0f, 1e-6) << order << ":" << k;
        }
    }
}

TEST(RealProcessing, MiddleBinIsTheConjugateAndPreProcessingUndoesPostProcessingTwice)
{
    for (std::int32_t order : kOrders) {
        SCOPED_TRACE(order);
        const Spec spec(order);
        const std::int32_t m = std::int32_t{1} << (order - 1);
        const std::vector<float> z = simd::testing::fftRandomInput(2 * m, unsigned(order));
        std::vector<float> x = z;
        simd::level0::fftRealPostProcessForward(x.data(), m, spec->forwardRealTwiddles);
        EXPECT_EQ(x[m], z[m]);
        EXPECT_EQ(x[m + 1], -z[m + 1]);

        GuardedBuffer out(8 * m, 8);
        std::vector<float> src = x;
        src[0] = std::numeric_limits<float>::quiet_NaN(); // pair 0 is not read
        simd::level0::fftRealPreProcessInverse(src.data(), out.as<float>(), m, spec->inverseRealTwiddles);
        EXPECT_TRUE(out.guardsIntact());
        const float* y = out.as<float>();
        EXPECT_EQ(std::bit_cast<std::uint32_t>(y[0]), 0xA5A5A5A5u);
        for (std::int32_t i = 2; i < 2 * m; ++i)
            ASSERT_NEAR(y[i], 2 * z[i], 2e-6) << i;

        std::vector<float> inPlace = src;
        simd::level0::fftRealPreProcessInverse(inPlace.data(), inPlace.data(), m, spec->inverseRealTwiddles);
        EXPECT_EQ(std::memcmp(inPlace.data() + 2, y + 2, 4 * (2 * m - 2)), 0);
    }
}

// `actual` of levels 2 to 5 where level 0 gave `expected`, at an order whose table form (single
// or two-level) both use: the same bits, but at bin M/2 on the two-level table, where level 0
// keeps the front half's result and the other levels the back half's, which agree within
// rounding. (On the single table the two differ only in the sign of a zero real part, which
// random data never gives.)
::testing::AssertionResult agreesWithLevelZero(std::vector<float> expected, const float* actual,
                                               std::int32_t m, bool twoLevel)
{
    std::vector<float> got(actual, actual + 2 * m);
    if (twoLevel) {
        for (std::int32_t i : {m, m + 1}) {
            if (std::fabs(got[i] - expected[i]) > 1e-6f * (std::fabs(expected[i]) + 1.0f))
                return ::testing::AssertionFailure()
                       << "bin M/2 differs: " << got[i] << " vs " << expected[i];
            got[i] = expected[i];
        }
    }
    return simd::testing::sameBits(expected, got);
}

// The twiddle values are the same at every level; only their arrangement and the order of the
// two-level table differ. Where a level uses the table form level 0 uses (single up to order 18,
// two-level from 19), its routines give level 0's bits (bin M/2 aside, agreesWithLevelZero), the
// data aligned to 16 bytes or 8 past.
using PostFn = void(float*, std::int32_t, const float*);
using PreFn = void(const float*, float*, std::int32_t, const float*);
struct RealLevelRoutines
{
    int level;
    PostFn* post;
    PreFn* pre;
    std::int32_t twoLevelOrder; // first order of the two-level table
};
constexpr std::int32_t kLevel0TwoLevelOrder = 19;
constexpr RealLevelRoutines kLevelRoutines[] = {
    {2, &simd::level2::fftRealPostProcessForward, &simd::level2::fftRealPreProcessInverse, 19},
    {3, &simd::level3::fftRealPostProcessForward, &simd::level3::fftRealPreProcessInverse, 18},
    {4, &simd::level4::fftRealPostProcessForward, &simd::level4::fftRealPreProcessInverse, 21},
};

TEST(RealProcessing, LevelsTwoToFourGiveLevelZerosBitsWithTheSameTableForm)
{
    for (const RealLevelRoutines& r : kLevelRoutines) {
        if (!simd::testing::machineRuns(r.level))
            continue;
        for (std::int32_t order : {5, 6, 7, 10, 13, 18, 19}) {
            if ((order >= r.twoLevelOrder) != (order >= kLevel0TwoLevelOrder))
                continue;
            SCOPED_TRACE(::testing::Message() << "level " << r.level << ", order " << order);
            const Spec base(order);
            FftRealSpec* spec = nullptr;
            ASSERT_EQ(simd::dispatch::fftRealCreate[r.level](&spec, order, 8, 0), 0);
            const std::int32_t m = std::int32_t{1} << (order - 1);
            const std::vector<float> z = simd::testing::fftRandomInput(2 * m, unsigned(order) + 40);
            for (std::size_t offset : {0, 8}) {
                GuardedBuffer expected(8 * m, offset), actual(8 * m, offset);
                std::memcpy(expected.data(), z.data(), 8 * m);
                std::memcpy(actual.data(), z.data(), 8 * m);
                const bool twoLevel = order >= kLevel0TwoLevelOrder;
                const auto copyOf = [&](GuardedBuffer& b) {
                    return std::vector<float>(b.as<float>(), b.as<float>() + 2 * m);
                };
                simd::level0::fftRealPostProcessForward(expected.as<float>(), m, base->forwardRealTwiddles);
                r.post(actual.as<float>(), m, spec->forwardRealTwiddles);
                EXPECT_TRUE(agreesWithLevelZero(copyOf(expected), actual.as<float>(), m, twoLevel))
                    << "post, +" << offset;
                simd::level0::fftRealPreProcessInverse(z.data(), expected.as<float>(), m,
                                                       base->inverseRealTwiddles);
                std::memcpy(actual.data(), expected.data(), 8); // pair 0 is not written
                r.pre(z.data(), actual.as<float>(), m, spec->inverseRealTwiddles);
                EXPECT_TRUE(agreesWithLevelZero(copyOf(expected), actual.as<float>(), m, twoLevel))
                    << "pre, +" << offset;
                std::memcpy(actual.data(), z.data(), 8 * m);
                r.pre(actual.as<float>(), actual.as<float>(), m, spec->inverseRealTwiddles);
                std::memcpy(actual.data(), expected.data(), 8);
                EXPECT_TRUE(agreesWithLevelZero(copyOf(expected), actual.as<float>(), m, twoLevel))
                    << "pre in place, +" << offset;
                EXPECT_TRUE(expected.guardsIntact() && actual.guardsIntact());
            }
            simd::dispatch::fftRealDestroy[r.level](spec);
        }
    }
}

// Level 3's body and the level-0 one (which levels 2 and 4 run): statuses, factor 1 writes nothing
// (a NaN keeps its payload), factor 0 of either sign writes +0 over infinities and NaNs.
TEST(RealProcessing, ScaleStatusesAndSpecialFactors)
{
    for (auto* scale : {&simd::level0::fftScale, &simd::level3::fftScale}) {
        const float payloadNan = std::bit_cast<float>(0x7fc01234u);
        std::vector<float> data = {1.0f, -2.0f, std::numeric_limits<float>::infinity(), payloadNan};
        EXPECT_EQ(scale(2.0f, nullptr, 0), -8);
        EXPECT_EQ(scale(2.0f, data.data(), 0), -6);
        EXPECT_EQ(scale(1.0f, data.data(), 4), 0);
        EXPECT_EQ(data[1], -2.0f);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(data[3]), 0x7fc01234u);
        EXPECT_EQ(scale(0.5f, data.data(), 2), 0);
        EXPECT_EQ(data[0], 0.5f);
        EXPECT_EQ(data[1], -1.0f);
        EXPECT_EQ(scale(-0.0f, data.data(), 4), 0);
        for (float f : data)
            EXPECT_EQ(std::bit_cast<std::uint32_t>(f), 0u);
    }
}

} // namespace

namespace {

// A level-5 spec (the level-5 arrangement of the same twiddle values) beside a level-0 one.
class Level5Spec
{
public:
    explicit Level5Spec(std::int32_t order)
    {
        EXPECT_EQ(simd::level5::fftRealCreate(&spec_, order, 8, 0), 0);
    }
    ~Level5Spec() { simd::level5::fftRealDestroy(spec_); }
    const FftRealSpec* operator->() const { return spec_; }

private:
    FftRealSpec* spec_ = nullptr;
};

// Level 5's result where level 0 gave `expected`: both take the two-level table from order 19 on.
// Offsets 4 and 12 bytes put the 256-bit accesses across lines.
::testing::AssertionResult level5Agrees(std::vector<float> expected, const float* actual, std::int32_t order)
{
    return agreesWithLevelZero(std::move(expected), actual, std::int32_t{1} << (order - 1),
                               order >= kLevel0TwoLevelOrder);
}

// The tables of both levels for one order, and its M.
struct BothLevels
{
    explicit BothLevels(std::int32_t order) : base(order), spec(order), m(std::int32_t{1} << (order - 1)) {}
    Spec base;
    Level5Spec spec;
    std::int32_t m;
};

constexpr std::int32_t kLevel5Orders[] = {5, 6, 7, 8, 11, 14, 18, 19};
constexpr std::size_t kOffsets[] = {0, 4, 8, 12};

// Post-processing at every offset, pre-processing out of place between offsets and in place.
TEST(RealProcessingLevel5, PostAndPreProcessingGiveTheLevelZeroBits)
{
    SIMD_FFT_SKIP_UNLESS_MACHINE_RUNS(5);
    for (std::int32_t order : kLevel5Orders) {
        SCOPED_TRACE(order);
        const BothLevels t(order);
        const std::int32_t m = t.m;
        const std::vector<float> z = simd::testing::fftRandomInput(2 * m, 70 + unsigned(order));
        std::vector<float> post = z;
        simd::level0::fftRealPostProcessForward(post.data(), m, t.base->forwardRealTwiddles);
        std::vector<float> pre(2 * m, 0.0f);
        simd::level0::fftRealPreProcessInverse(z.data(), pre.data(), m, t.base->inverseRealTwiddles);
        // Pair 0 is neither read nor written by the pre-processing.
        std::vector<float> x = z;
        x[0] = x[1] = std::numeric_limits<float>::quiet_NaN();
        for (std::size_t i = 0; i < std::size(kOffsets); ++i) {
            SCOPED_TRACE(::testing::Message() << "offset " << kOffsets[i]);
            GuardedBuffer data(8 * m, kOffsets[i]);
            std::memcpy(data.data(), z.data(), 8 * m);
            simd::level5::fftRealPostProcessForward(data.as<float>(), m, t.spec->forwardRealTwiddles);
            EXPECT_TRUE(level5Agrees(post, data.as<float>(), order));

            GuardedBuffer src(8 * m, kOffsets[i]), dst(8 * m, kOffsets[3 - i]);
            std::memcpy(src.data(), x.data(), 8 * m);
            std::memset(dst.data(), 0, 8 * m);
            simd::level5::fftRealPreProcessInverse(src.as<float>(), dst.as<float>(), m,
                                                   t.spec->inverseRealTwiddles);
            EXPECT_TRUE(level5Agrees(pre, dst.as<float>(), order));
            EXPECT_EQ(std::memcmp(src.data(), x.data(), 8 * m), 0);
            simd::level5::fftRealPreProcessInverse(src.as<float>(), src.as<float>(), m,
                                                   t.spec->inverseRealTwiddles);
            std::vector<float> inPlace(src.as<float>(), src.as<float>() + 2 * m);
            EXPECT_TRUE(std::isnan(inPlace[0]) && std::isnan(inPlace[1]));
            inPlace[0] = inPlace[1] = 0.0f;
            EXPECT_TRUE(level5Agrees(pre, inPlace.data(), order)) << "in place";
            EXPECT_TRUE(data.guardsIntact() && src.guardsIntact() && dst.guardsIntact());
        }
    }
}

// Below the order where level 5 takes the two-level table (19), level 4 uses the single table too,
// and both keep the back half's result at bin M/2: every bit agrees, bin M/2 included, whose real
// part is set to -0 here (the back result is conj(Z[M/2]) exactly, -0 kept; the front one gives +0).
TEST(RealProcessingLevel5, PostAndPreProcessingGiveTheLevelFourBitsBelowTheTwoLevelTable)
{
    SIMD_FFT_SKIP_UNLESS_MACHINE_RUNS(5);
    SIMD_FFT_SKIP_UNLESS_MACHINE_RUNS(4);
    for (std::int32_t order : {5, 8, 13, 18}) {
        SCOPED_TRACE(order);
        const std::int32_t m = std::int32_t{1} << (order - 1);
        const Level5Spec spec(order);
        FftRealSpec* level4 = nullptr;
        ASSERT_EQ(simd::level4::fftRealCreate(&level4, order, 8, 0), 0);
        std::vector<float> z = simd::testing::fftRandomInput(2 * m, 90 + unsigned(order));
        z[m] = -0.0f;
        std::vector<float> expected = z, actual = z;
        simd::level4::fftRealPostProcessForward(expected.data(), m, level4->forwardRealTwiddles);
        simd::level5::fftRealPostProcessForward(actual.data(), m, spec->forwardRealTwiddles);
        EXPECT_TRUE(simd::testing::sameBits(expected, actual)) << "post";
        EXPECT_EQ(std::bit_cast<std::uint32_t>(actual[m]), 0x80000000u);
        EXPECT_EQ(actual[m + 1], -z[m + 1]);

        std::vector<float> pre4(2 * m, 0.0f), pre5(2 * m, 0.0f);
        simd::level4::fftRealPreProcessInverse(z.data(), pre4.data(), m, level4->inverseRealTwiddles);
        simd::level5::fftRealPreProcessInverse(z.data(), pre5.data(), m, spec->inverseRealTwiddles);
        EXPECT_TRUE(simd::testing::sameBits(pre4, pre5)) << "pre";
        simd::level4::fftRealDestroy(level4);
    }
}

// The level-5 scale multiplies every float once, whatever the start's alignment: before the first
// 32-byte boundary, 16 per step after it, and the rest; all singly off a float boundary.
struct ScaleCase
{
    std::size_t offset; // bytes past a 64-byte boundary
    std::int32_t n;
};
constexpr ScaleCase kScaleCases[] = {{4, 17}, {4, 18}, {4, 40}, {0, 16}, {0, 47}, {28, 3}, {16, 33}, {2, 21}};

TEST(RealProcessingLevel5, ScaleMultipliesEveryFloatOnceAtAnyAlignment)
{
    SIMD_FFT_SKIP_UNLESS_MACHINE_RUNS(5);
    const float factor = 0.3f;
    for (const ScaleCase& c : kScaleCases) {
        SCOPED_TRACE(::testing::Message() << "offset " << c.offset << ", n " << c.n);
        const std::vector<float> x = simd::testing::fftRandomInput(std::size_t(c.n), unsigned(c.n));
        std::vector<float> expected = x;
        for (float& f : expected)
            f *= factor;
        GuardedBuffer data(4 * std::size_t(c.n), c.offset);
        std::memcpy(data.data(), x.data(), 4 * std::size_t(c.n));
        EXPECT_EQ(simd::level5::fftScale(factor, reinterpret_cast<float*>(data.data()), c.n), 0);
        std::vector<float> got(std::size_t(c.n));
        std::memcpy(got.data(), data.data(), 4 * std::size_t(c.n));
        EXPECT_TRUE(simd::testing::sameBits(expected, got));
        EXPECT_TRUE(data.guardsIntact());
    }
}

TEST(RealProcessingLevel5, ScaleStatusesAndSpecialFactors)
{
    SIMD_FFT_SKIP_UNLESS_MACHINE_RUNS(5);
    const float nan = std::nanf("7");
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> data = {1.0f, nan, -inf, -2.0f, 5.0f};
    EXPECT_EQ(simd::level5::fftScale(2.0f, nullptr, 0), -8);
    EXPECT_EQ(simd::level5::fftScale(2.0f, data.data(), 0), -6);
    const std::uint32_t nanBits = std::bit_cast<std::uint32_t>(nan);
    EXPECT_EQ(simd::level5::fftScale(1.0f, data.data(), 5), 0);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(data[1]), nanBits);
    EXPECT_EQ(data[2], -inf);
    EXPECT_EQ(simd::level5::fftScale(nan, data.data(), 1), 0);
    EXPECT_TRUE(std::isnan(data[0]));
    for (float zero : {0.0f, -0.0f}) {
        std::vector<float> block = {1.0f, nan, -inf, -2.0f, inf};
        EXPECT_EQ(simd::level5::fftScale(zero, block.data(), 5), 0);
        for (float f : block)
            EXPECT_EQ(std::bit_cast<std::uint32_t>(f), 0u);
    }
}

} // namespace

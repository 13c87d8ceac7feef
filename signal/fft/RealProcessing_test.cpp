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

// The twiddle values are the same at every level; only their arrangement and the order of the
// two-level table differ. Where a level uses the table form level 0 uses (single up to order 18,
// two-level from 19), its routines give level 0's bits, the data aligned to 16 bytes or 8 past.
using PostFn = void(float*, std::int32_t, const float*);
using PreFn = void(const float*, float*, std::int32_t, const float*);
struct LevelRoutines
{
    int level;
    PostFn* post;
    PreFn* pre;
    std::int32_t twoLevelOrder; // first order of the two-level table
};
constexpr std::int32_t kLevel0TwoLevelOrder = 19;
constexpr LevelRoutines kLevelRoutines[] = {
    {2, &simd::level2::fftRealPostProcessForward, &simd::level2::fftRealPreProcessInverse, 19},
    {3, &simd::level3::fftRealPostProcessForward, &simd::level3::fftRealPreProcessInverse, 18},
    {4, &simd::level4::fftRealPostProcessForward, &simd::level4::fftRealPreProcessInverse, 21},
};

TEST(RealProcessing, LevelsTwoToFourGiveLevelZerosBitsWithTheSameTableForm)
{
    for (const LevelRoutines& r : kLevelRoutines) {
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
                simd::level0::fftRealPostProcessForward(expected.as<float>(), m, base->forwardRealTwiddles);
                r.post(actual.as<float>(), m, spec->forwardRealTwiddles);
                EXPECT_TRUE(simd::testing::sameBits({expected.as<float>(), 2 * std::size_t(m)},
                                                    {actual.as<float>(), 2 * std::size_t(m)}))
                    << "post, +" << offset;
                simd::level0::fftRealPreProcessInverse(z.data(), expected.as<float>(), m,
                                                       base->inverseRealTwiddles);
                r.pre(z.data(), actual.as<float>(), m, spec->inverseRealTwiddles);
                EXPECT_TRUE(simd::testing::sameBits({expected.as<float>() + 2, 2 * std::size_t(m) - 2},
                                                    {actual.as<float>() + 2, 2 * std::size_t(m) - 2}))
                    << "pre, +" << offset;
                std::memcpy(actual.data(), z.data(), 8 * m);
                r.pre(actual.as<float>(), actual.as<float>(), m, spec->inverseRealTwiddles);
                EXPECT_TRUE(simd::testing::sameBits({expected.as<float>() + 2, 2 * std::size_t(m) - 2},
                                                    {actual.as<float>() + 2, 2 * std::size_t(m) - 2}))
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

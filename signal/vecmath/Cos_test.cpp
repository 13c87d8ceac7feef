// Known values of the cosines, the ends of the vector formulas' ranges, and
// the invalid flag an infinity raises.

#include "signal/vecmath/TrigTestSupport.h"
#include "signal/vecmath/VectorMath.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <string>
#include <xmmintrin.h>

namespace simd {
namespace {

using test::bitsOf;

class CosLevel : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override { SIMD_SKIP_UNLESS_SUPPORTED(GetParam()); }
    int level() const { return GetParam(); }
    bool avx() const { return GetParam() == levelAvx; }
    double cos64(double x) const
    {
        double y = 0;
        EXPECT_EQ(dispatch::cos64[level()](&x, &y, 1), 0);
        return y;
    }
};

TEST_P(CosLevel, DoubleCosineValues)
{
    // The level-5 formula is a shorter polynomial: 6.1e-9 absolute.
    const double tolerance = avx() ? 6.1e-9 : 2e-11;
    EXPECT_EQ(cos64(0.0), avx() ? 1.0000000060538703 : 1.0);
    EXPECT_NEAR(cos64(M_PI / 2), 0.0, tolerance);
    EXPECT_NEAR(cos64(M_PI), -1.0, tolerance);
    EXPECT_EQ(cos64(1e300), -0.5753861119575491);
    if (avx()) {
        EXPECT_NEAR(cos64(131072.0), 0.04209081525029623, tolerance);
    } else {
        EXPECT_EQ(cos64(131072.0), 0.04209081525029623);
    }
    EXPECT_TRUE(std::isnan(cos64(NAN)));
}

// The formula of levels 0 to 4 covers |x| up to 90112.0; from 90112.0625 the block goes to the
// accurate routine, its ordinary neighbours with it.
TEST_P(CosLevel, DoubleCosineFormulaEndsAt90112)
{
    if (avx())
        GTEST_SKIP() << "level 5 flags beyond 2^23";
    const double neighbours[3] = {1.0, 2.0, 3.0};
    for (const double edge : {90112.0, 90112.0625}) {
        const double src[4] = {edge, neighbours[0], neighbours[1], neighbours[2]};
        double dst[4];
        ASSERT_EQ(dispatch::cos64[level()](src, dst, 4), 0);
        for (int i = 1; i < 4; ++i) {
            const double expected = edge == 90112.0 ? cos64(src[i]) : level0::cos64Accurate(src[i]);
            EXPECT_EQ(dst[i], expected) << edge << " beside " << src[i];
        }
    }
}

// 10000.0 is still ordinary for the float cosines of levels 0 to 4; the next float is not.
TEST_P(CosLevel, FloatCosineFormulaEndsAt10000)
{
    if (avx())
        GTEST_SKIP() << "level 5 sends large blocks through its own path";
    for (FloatOp* const* op : {dispatch::cos32Fast, dispatch::cos32, dispatch::cos32Precise}) {
        for (const float edge : {10000.0f, std::nextafter(10000.0f, INFINITY)}) {
            float src[17];
            for (int i = 0; i < 17; ++i)
                src[i] = 0.25f * float(i) - 1.0f;
            float alone[17];
            ASSERT_EQ(op[level()](src, alone, 17), 0);
            src[3] = edge;
            float dst[17];
            ASSERT_EQ(op[level()](src, dst, 17), 0);
            const bool special = edge > 10000.0f;
            for (int i = 0; i < 8; ++i) {
                if (i == 3)
                    continue;
                const float expected = special ? level0::cos32Accurate(src[i]) : alone[i];
                EXPECT_EQ(bitsOf(dst[i]), bitsOf(expected)) << edge << " beside " << src[i];
            }
        }
    }
}

// With the vector unit at its default modes the hook's invalid flag reaches the caller; at
// levels 0 to 4 under other modes the restored register drops it.
TEST_P(CosLevel, AnInfinityRaisesTheInvalidFlag)
{
    const float src[3] = {1.0f, INFINITY, 2.0f};
    float dst[3];
    const unsigned saved = _mm_getcsr();
    _mm_setcsr(0x1F80);
    EXPECT_EQ(dispatch::cos32[level()](src, dst, 3), 19);
    EXPECT_NE(_mm_getcsr() & 0x01, 0u) << "invalid";
    if (!avx()) {
        _mm_setcsr(0x1F80 | 0x8040);
        EXPECT_EQ(dispatch::cos32[level()](src, dst, 3), 19);
        EXPECT_EQ(_mm_getcsr() & 0x3F, 0u);
        EXPECT_EQ(_mm_getcsr() & ~0x3Fu, 0x1F80u | 0x8040u) << "caller's modes come back";
    }
    _mm_setcsr(saved);
}

// The public entries reach the chosen level's body (before simdInit: level 0's).
TEST(CosDispatch, PublicEntriesFollowTheChosenLevel)
{
    const double zero = 0.0;
    double y = 0;
    {
        test::ScopedLevel forced(0);
        EXPECT_EQ(simdCos64(&zero, &y, 1), 0);
        EXPECT_EQ(y, 1.0);
    }
    if (test::machineSupports(levelAvx)) {
        test::ScopedLevel forced(levelAvx);
        EXPECT_EQ(simdCos64(&zero, &y, 1), 0);
        EXPECT_EQ(y, 1.0000000060538703) << "level 5's own polynomial";
    }
    const float x = 1.5707964f;
    float r[3];
    test::ScopedLevel forced(0);
    EXPECT_EQ(simdSin32Fast(&x, &r[0], 1), 0);
    EXPECT_EQ(simdTan32Precise(&x, &r[1], 1), 0);
    EXPECT_EQ(simdCos32(&x, &r[2], 1), 0);
    EXPECT_EQ(r[0], 0.9998483f);
    EXPECT_EQ(r[1], -22877332.0f);
    EXPECT_NEAR(r[2], -4.371139e-08f, 1e-14);
}

INSTANTIATE_TEST_SUITE_P(Levels, CosLevel, ::testing::Range(0, levelCount),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "L" + std::to_string(info.param);
                         });

} // namespace
} // namespace simd

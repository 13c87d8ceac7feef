/*
 * Drives the three arctangent grades through their dispatch tables, with the level index as the
 * test parameter, so one set of checks covers each level the machine supports. Results are mostly
 * compared as bit patterns, which tell -0 from +0 and leave no rounding slack. Accuracy is left to
 * the sampled sweep, which uses each grade's own bound. The last two tests bypass the tables and
 * call the level-5 special routine and the level-0 element routine directly.
 */
#include "signal/vecmath/Atan.h"

#include "signal/vecmath/ElementwiseChecks.h"
#include "signal/vecmath/GradedFunctions.h"
#include "signal/vecmath/VecMathTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using simd::test::bitsOf;
using simd::test::floatOf;

// Pattern of the float nearest pi/2 (about 1.5707964); or-ing in 0x80000000 gives -pi/2.
constexpr std::uint32_t halfPi = 0x3FC90FDB;

class AtanLevel : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override { SIMD_SKIP_UNLESS_SUPPORTED(GetParam()); }
    int level() const { return GetParam(); }
    bool level5() const { return GetParam() == simd::levelAvx; }
    simd::FloatOp* grade(int g) const
    {
        // The order fixes what g means: 0 is A11, 1 LA, 2 HA. TinyArguments relies on it to treat
        // grade 0 apart.
        simd::FloatOp* const* ops[] = {simd::dispatch::atan32Fast, simd::dispatch::atan32,
                                       simd::dispatch::atan32Precise};
        return ops[g][level()];
    }
    float run(int g, float x) const
    {
        // Starts at a value no caller here expects, so a call that returns 0 without storing a
        // result shows up.
        float y = -1;
        EXPECT_EQ(grade(g)(&x, &y, 1), 0) << "argument " << x;
        return y;
    }
};

TEST_P(AtanLevel, EdgeValues)
{
    for (int g = 0; g < 3; ++g) {
        SCOPED_TRACE(g);
        EXPECT_EQ(bitsOf(run(g, 0.0f)), 0u);
        EXPECT_EQ(bitsOf(run(g, -0.0f)), 0x80000000u);
        EXPECT_EQ(bitsOf(run(g, INFINITY)), halfPi);
        EXPECT_EQ(bitsOf(run(g, -INFINITY)), halfPi | 0x80000000u);
        // atan(2^127) lies about 2^-127 below pi/2, far less than half a float step, so the finite
        // argument must round to the same bits as infinity.
        EXPECT_EQ(bitsOf(run(g, 0x1p127f)), halfPi);
        EXPECT_EQ(bitsOf(run(g, -3.0e38f)), halfPi | 0x80000000u);
        EXPECT_TRUE(std::isnan(run(g, NAN)));
        EXPECT_NEAR(run(g, 1.0f), 0.785398, 2.6e-4 * 0.785398);
    }
}

TEST_P(AtanLevel, TinyArguments)
{
    // The smallest subnormal, a larger subnormal, and the last float below 2^-125.
    for (std::uint32_t b : {0x00000001u, 0x00012345u, 0x00FFFFFFu}) {
        const float x = floatOf(b);
        // Level 5 hands every |x| below 2^-125 back unchanged; below it, A11 scales by its
        // leading coefficient and the other grades give x.
        EXPECT_EQ(bitsOf(run(0, x)), level5() ? b : bitsOf(x * 0.999967813f)) << std::hex << b;
        EXPECT_EQ(bitsOf(run(1, x)), b);
        EXPECT_EQ(bitsOf(run(2, x)), b);
    }
}

TEST_P(AtanLevel, OddBitForBit)
{
    std::vector<float> x;
    // The odd stride varies the low mantissa bits while stepping through about 1800 positive
    // finite patterns, subnormals included.
    for (std::uint32_t b = 0x00000100; b < 0x7F800000; b += 0x00123457)
        x.push_back(floatOf(b));
    std::vector<float> negated(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        negated[i] = -x[i];
    std::vector<float> y(x.size()), z(x.size());
    const auto n = std::int32_t(x.size());
    for (int g = 0; g < 3; ++g) {
        ASSERT_EQ(grade(g)(x.data(), y.data(), n), 0);
        ASSERT_EQ(grade(g)(negated.data(), z.data(), n), 0);
        for (std::size_t i = 0; i < x.size(); ++i)
            ASSERT_EQ(bitsOf(z[i]), bitsOf(y[i]) ^ 0x80000000u) << x[i];
    }
}

TEST_P(AtanLevel, GroupingNeverChangesAResult)
{
    std::vector<float> src;
    for (int i = 0; i < 48; ++i)
        src.push_back(0.21f * float(i - 20) * float(i + 1));
    const float specials[] = {INFINITY, -INFINITY, NAN, 0.0f, -0.0f, 1e-40f, 3e38f};
    // Specials land at 2, 8, ..., 38. At a spacing of six, eight neighbouring lanes hold at most
    // two of them, so ordinary elements are always tested beside special ones.
    for (int k = 0; k < 7; ++k)
        src[2 + 6 * k] = specials[k];
    for (int g = 0; g < 3; ++g)
        simd::test::expectGroupingNeverChangesResults(grade(g), src);
}

TEST_P(AtanLevel, LevelsBelowAvxAgreeWithLevelZero)
{
    if (level() == 0 || level5())
        GTEST_SKIP() << "compared against itself / own body";
    for (const auto& function : simd::test::atanFunctions())
        simd::test::expectLevelAgreesWithLevelZero(function, level());
}

TEST_P(AtanLevel, SampledSweepMeetsEachGradesBound)
{
    for (const auto& function : simd::test::atanFunctions()) {
        // Two ranges, because the patterns between them are +infinity and the positive NaNs. Each
        // is sampled with stride 2139095040 / 1000000 + 1 = 2140.
        simd::test::expectSampledSweepWithinBound(function, level(), 0, 0x7F800000u);
        simd::test::expectSampledSweepWithinBound(function, level(), 0x80000000u, 0xFF800000u);
    }
}

TEST_P(AtanLevel, ArgumentChecks)
{
    float src[2] = {1, 2}, dst[2] = {5, 5};
    for (int g = 0; g < 3; ++g) {
        EXPECT_EQ(grade(g)(src, dst, 0), -6);
        EXPECT_EQ(grade(g)(src, dst, -1), -6);
        EXPECT_EQ(grade(g)(nullptr, dst, 2), -8);
        EXPECT_EQ(grade(g)(src, nullptr, 2), -8);
        // With both arguments bad, the code shows which check comes first: the length at level 5,
        // the pointers at the other levels.
        EXPECT_EQ(grade(g)(nullptr, dst, 0), level5() ? -6 : -8);
        EXPECT_EQ(dst[0], 5.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, AtanLevel, ::testing::Range(0, simd::levelCount),
                         [](const auto& info) { return "L" + std::to_string(info.param); });

TEST(AtanSpecial, TinyHugeAndNaN)
{
    struct Case
    {
        std::uint32_t x, result;
    };
    // 0x80FFFFFF is negative and just inside the tiny range, and 0x7D000000 is 2^123. The last
    // case is a signalling NaN: it comes back with the quiet bit 0x00400000 set and its payload
    // kept.
    const Case cases[] = {
        {0x00000000, 0x00000000},           {0x80FFFFFF, 0x80FFFFFF}, {0x7D000000, halfPi},
        {0xFF800000, halfPi | 0x80000000u}, {0x7FA00001, 0x7FE00001},
    };
    for (const Case& c : cases) {
        const float x = floatOf(c.x);
        float y = -1;
        EXPECT_EQ(simd::level5::simdAtanSpecial(&x, &y), 0);
        EXPECT_EQ(bitsOf(y), c.result) << std::hex << c.x;
    }
}

TEST(AtanElement, InfinityIsHalfPiAndOtherwiseTheFormula)
{
    const float src[3] = {-INFINITY, 0.5f, 0x1p127f};
    float dst[3], block[3];
    std::int32_t status = 0;
    for (int i = 0; i < 3; ++i)
        simd::level0::simdAtan32Element(i, src, dst, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(bitsOf(dst[0]), halfPi | 0x80000000u);
    // Both pointers are shifted by one to leave out the infinity while block[i] still matches
    // dst[i]; block[0] stays unset and is not read.
    simd::dispatch::atan32[0](src + 1, block + 1, 2);
    EXPECT_EQ(bitsOf(dst[1]), bitsOf(block[1]));
    EXPECT_EQ(bitsOf(dst[2]), halfPi);
}

} // namespace

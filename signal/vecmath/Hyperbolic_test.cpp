/*
 * Checks the hyperbolic cosine and sine at each dispatch level and in three grades, comparing bit
 * patterns where the result must be exact. The parameterised fixture picks a kernel from the
 * dispatch tables by grade, then by level, and its one-element helper checks the status before
 * handing back the result's bits. Array calls cover what one element cannot show: symmetry over a
 * long range, grouping, overflow among neighbours. Two plain tests at the end bypass dispatch and
 * look at the level-5 special routines and the constant tables directly.
 */
#include "signal/vecmath/Hyperbolic.h"

#include "signal/vecmath/ElementwiseChecks.h"
#include "signal/vecmath/GradedFunctions.h"
#include "signal/vecmath/HyperbolicTables.h"
#include "signal/vecmath/VecMathTestSupport.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <vector>

namespace {

using simd::test::bitsOf;
using simd::test::floatOf;

constexpr std::uint32_t infinity = 0x7F800000, sign = 0x80000000;
// These two are neighbouring floats, so together they pin the overflow comparison to a single bit
// pattern.
constexpr std::uint32_t lastFinite = 0x42B2D4FC;    // 89.41598510742188
constexpr std::uint32_t firstOverflow = 0x42B2D4FD; // 89.41599273681641

using enum simd::test::Grade;

class HyperbolicLevel : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override { SIMD_SKIP_UNLESS_SUPPORTED(GetParam()); }
    int level() const { return GetParam(); }
    bool level5() const { return GetParam() == simd::levelAvx; }
    // The list order must match the Grade values, because g indexes it directly; the second index
    // picks the level's kernel.
    simd::FloatOp* cosh(int g) const
    {
        simd::FloatOp* const* ops[] = {simd::dispatch::cosh32Fast, simd::dispatch::cosh32,
                                       simd::dispatch::cosh32Precise};
        return ops[g][level()];
    }
    simd::FloatOp* sinh(int g) const
    {
        simd::FloatOp* const* ops[] = {simd::dispatch::sinh32Fast, simd::dispatch::sinh32,
                                       simd::dispatch::sinh32Precise};
        return ops[g][level()];
    }
    // Works on bit patterns so that a zero's sign counts, which a float comparison would miss. A
    // wrong status is recorded as a failure but the result is still returned.
    std::uint32_t run(simd::FloatOp* op, std::uint32_t x, std::int32_t expectedStatus) const
    {
        const float src = floatOf(x);
        float y = -1;
        EXPECT_EQ(op(&src, &y, 1), expectedStatus) << std::hex << "argument " << x;
        return bitsOf(y);
    }
};

// Zeros, infinities, NaN and the overflow border, with the status each reports.
TEST_P(HyperbolicLevel, SpecialArguments)
{
    for (int g : {fast, la, precise}) {
        SCOPED_TRACE(g);
        for (std::uint32_t s : {0u, sign}) {
            EXPECT_EQ(run(cosh(g), s, 0), 0x3F800000u);
            EXPECT_EQ(run(sinh(g), s, 0), s);
            EXPECT_EQ(run(cosh(g), infinity | s, 0), infinity);
            EXPECT_EQ(run(sinh(g), infinity | s, 0), infinity | s);
            EXPECT_EQ(run(cosh(g), firstOverflow | s, 12), infinity);
            EXPECT_EQ(run(sinh(g), firstOverflow | s, 12), infinity | s);
            // The largest finite float, one pattern below infinity, must still report 12, while
            // infinity itself reports 0.
            EXPECT_EQ(run(cosh(g), 0x7F7FFFFF | s, 12), infinity);
            // The last finite argument: A11 below level 5 rounds it up to infinity, quietly.
            const bool roundsUp = g == fast && !level5();
            // Status 0 is required even where the result is infinite, because the status follows
            // from the argument and not from the computed value.
            const std::uint32_t c = run(cosh(g), lastFinite | s, 0);
            const std::uint32_t h = run(sinh(g), lastFinite | s, 0);
            EXPECT_EQ(c == infinity, roundsUp) << std::hex << c;
            EXPECT_EQ(h == (infinity | s), roundsUp) << std::hex << h;
        }
        EXPECT_TRUE(std::isnan(floatOf(run(cosh(g), 0x7FC00000, 0))));
        EXPECT_TRUE(std::isnan(floatOf(run(sinh(g), 0xFFC00000, 0))));
    }
}

// The three quiet arguments share one call here, so the status is that of a whole array and not of
// a single element.
TEST_P(HyperbolicLevel, StatusOnlyForFiniteOverflow)
{
    const float quiet[3] = {INFINITY, -INFINITY, NAN};
    float dst[3];
    for (int g : {fast, la, precise}) {
        EXPECT_EQ(cosh(g)(quiet, dst, 3), 0);
        EXPECT_EQ(sinh(g)(quiet, dst, 3), 0);
    }
}

TEST_P(HyperbolicLevel, SmallSinhIsTheArgument)
{
    // Below 2^-20 the next term, x^3/6, is under 2^-42 of x, far less than half a unit in the last
    // place, so x itself is the rounded result. The first two patterns are denormals.
    for (std::uint32_t b : {0x00000001u, 0x00400000u, 0x3400FFFFu, 0x357FFFFFu /* below 2^-20 */}) {
        // In level 5's A11 formula n = 0 gives C = 0.5 + 0.5 = 1 and S = 0, which leaves r * v
        // with v = 0x3F7FFBC9 = 0.999935687.
        for (int g : {fast, la, precise}) {
            // Level 5's A11 multiplies by its leading coefficient.
            const std::uint32_t expected = (level5() && g == fast) ? bitsOf(floatOf(b) * 0.999935687f) : b;
            EXPECT_EQ(run(sinh(g), b, 0), expected) << std::hex << b << " grade " << g;
            EXPECT_EQ(run(sinh(g), b | sign, 0), expected | sign);
        }
    }
}

TEST_P(HyperbolicLevel, LargeArgumentsDropTheNegativeExponential)
{
    if (level5())
        GTEST_SKIP() << "level 5 keeps e^-a in its formula";
    // 16.0f is the first argument whose e^-a part is zeroed. C and S are then both A, so the two
    // formulas give the same bits. The precise grade is left out because its cosh and sinh are
    // computed by different methods.
    for (float a : {16.0f, 17.25f, 40.0f}) {
        for (int g : {fast, la}) {
            const std::uint32_t c = run(cosh(g), bitsOf(a), 0);
            EXPECT_EQ(run(sinh(g), bitsOf(a), 0), c) << a;
        }
    }
}

TEST_P(HyperbolicLevel, EvenAndOddBitForBit)
{
    std::vector<float> x;
    // Stepping through bit patterns spreads the samples over the exponents, denormals included,
    // instead of crowding them near the top of the range.
    for (std::uint32_t b = 0x00000100; b < 0x42B30000; b += 0x00054321)
        x.push_back(floatOf(b));
    std::vector<float> negated(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        negated[i] = -x[i];
    const auto n = std::int32_t(x.size());
    std::vector<float> y(x.size()), z(x.size());
    for (int g : {fast, la, precise}) {
        cosh(g)(x.data(), y.data(), n);
        cosh(g)(negated.data(), z.data(), n);
        for (std::size_t i = 0; i < x.size(); ++i)
            ASSERT_EQ(bitsOf(z[i]), bitsOf(y[i])) << x[i];
        sinh(g)(x.data(), y.data(), n);
        sinh(g)(negated.data(), z.data(), n);
        for (std::size_t i = 0; i < x.size(); ++i)
            ASSERT_EQ(bitsOf(z[i]), bitsOf(y[i]) ^ sign) << x[i];
    }
}

TEST_P(HyperbolicLevel, OverflowRaisesTheFlag)
{
    const float x[2] = {-100.0f, 100.0f};
    float y[2];
    for (int g : {fast, la, precise}) {
        for (simd::FloatOp* op : {cosh(g), sinh(g)}) {
            // The exception flags are sticky, so without this an earlier overflow would let the
            // next kernel pass.
            std::feclearexcept(FE_ALL_EXCEPT);
            EXPECT_EQ(op(x, y, 2), 12);
            EXPECT_NE(std::fetestexcept(FE_OVERFLOW), 0) << "grade " << g;
        }
    }
    std::feclearexcept(FE_ALL_EXCEPT);
}

TEST_P(HyperbolicLevel, GroupingNeverChangesAResult)
{
    std::vector<float> src;
    for (int i = 0; i < 48; ++i)
        src.push_back(1.87f * float(i - 24));
    const float specials[] = {95.0f, -INFINITY, NAN, 89.0f, -88.9f, 0.0f, floatOf(firstOverflow)};
    // Indices 1, 7, 13 up to 37 fall in lanes 1, 7, 5 and 3 of blocks of eight, between ordinary
    // neighbours. 89.0 and -88.9 stay finite but still exceed the special limit of some kernels.
    for (int k = 0; k < 7; ++k)
        src[1 + 6 * k] = specials[k];
    for (int g : {fast, la, precise}) {
        simd::test::expectGroupingNeverChangesResults(cosh(g), src);
        simd::test::expectGroupingNeverChangesResults(sinh(g), src);
    }
}

TEST_P(HyperbolicLevel, LevelsBelowAvxAgreeWithLevelZero)
{
    // Levels 1 to 4 compile the same kernels as level 0, so they can be held to its results; level
    // 5 has different formulas.
    if (level() == 0 || level5())
        GTEST_SKIP() << "compared against itself / own body";
    for (const auto& function : simd::test::hyperbolicFunctions())
        simd::test::expectLevelAgreesWithLevelZero(function, level());
}

TEST_P(HyperbolicLevel, SampledSweepMeetsEachGradesBound)
{
    for (const auto& function : simd::test::hyperbolicFunctions()) {
        simd::test::expectSampledSweepWithinBound(function, level(), 0, firstOverflow);
        // Negative arguments need their own range of patterns: one running on from the positive
        // side would cross the overflowing values, infinities and NaNs.
        simd::test::expectSampledSweepWithinBound(function, level(), sign, sign | firstOverflow);
    }
}

TEST_P(HyperbolicLevel, ArgumentChecks)
{
    float src[2] = {1, 2}, dst[2] = {5, 5};
    for (int g : {fast, la, precise}) {
        for (simd::FloatOp* op : {cosh(g), sinh(g)}) {
            EXPECT_EQ(op(src, dst, 0), -6);
            EXPECT_EQ(op(nullptr, dst, 2), -8);
            EXPECT_EQ(op(src, nullptr, 2), -8);
            // With both arguments bad the answer shows which check comes first: the length at
            // level 5, the pointers below it.
            EXPECT_EQ(op(nullptr, dst, 0), level5() ? -6 : -8);
            EXPECT_EQ(dst[0], 5.0f);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, HyperbolicLevel, ::testing::Range(0, simd::levelCount),
                         [](const auto& info) { return "L" + std::to_string(info.param); });

TEST(HyperbolicSpecial, LargeArgumentsInDoublePrecision)
{
    for (float x : {87.5f, 88.0f, 88.7f, 89.41f}) {
        float c = -1, s = -1;
        const float nx = -x;
        EXPECT_EQ(simd::level5::simdCoshSpecial(&nx, &c), 0);
        EXPECT_EQ(simd::level5::simdSinhSpecial(&nx, &s), 0);
        // At these sizes e^-a is far below the last bit of a float, so e^a/2 alone is the expected
        // value, and the negative argument also tests that the sign is dropped.
        EXPECT_EQ(c, float(std::exp(double(x)) / 2)) << x;
        EXPECT_EQ(s, -c) << x;
    }
    const float big = floatOf(firstOverflow);
    float y = 0;
    EXPECT_EQ(simd::level5::simdCoshSpecial(&big, &y), 12);
    EXPECT_EQ(bitsOf(y), infinity);
}

// The generated tables against their known rows; the fitted rows to the precision
// of a fit (their last bits depend on how the fit is made).
TEST(HyperbolicTables, KnownRows)
{
    EXPECT_EQ(simd::hyperbolicPairs[0][0], 1.0f);
    EXPECT_EQ(simd::hyperbolicPairs[32][0], 1.41421354f);
    EXPECT_EQ(simd::hyperbolicSpecial[64][0], 2.0);
    EXPECT_EQ(simd::hyperbolicSpecial[64][1], 0.0);
    for (int j = 0; j < 64; ++j) {
        const float* row = simd::coshSplit[j];
        // Adding in double keeps the low part, which a float sum would round away.
        EXPECT_NEAR(double(row[2]) + row[0], std::exp2(-j / 64.0), 1e-12) << j;
        EXPECT_NEAR(double(row[3]) + row[1], std::exp2(j / 64.0), 1e-12) << j;
        EXPECT_EQ(bitsOf(row[3]) & 0x3Fu, 0u) << "hi+ has 18 significant bits";
    }
    struct Row
    {
        int j;
        bool sinh;
        float c0, c1, c2, c3;
    };
    const Row rows[] = {
        {0, false, 4.8875736e-5f, 1.0586997e-7f, 0.49997556f, 0.0018051121f},
        {1, false, -3.9104965e-5f, 0.043335252f, 0.50048882f, 0.0072209998f},
        {255, false, -1.2264291f, 31378.744f, 15689.985f, 5230.2622f},
        {32, true, -7.3315867e-5f, 2.125f, 0.93753666f, 0.35417208f},
    };
    for (const Row& r : rows) {
        const float* row = (r.sinh ? simd::sinhCubic : simd::coshCubic)[r.j];
        SCOPED_TRACE(r.j);
        // The constant term is compared as the sum the kernel uses, since c0 alone is a small
        // remainder. For sinh row 32 the argument is 2 ln 2, and -0.0000733 + 2 * 0.93753666 gives
        // (4 - 1/4)/2 = 1.875.
        EXPECT_NEAR(row[0] + 2.0 * row[2], r.c0 + 2.0 * r.c2, 1e-7 * std::fabs(r.c2));
        // The absolute 1e-9 is for cosh row 0, whose slope is nearly zero and would make a purely
        // relative tolerance about 1e-13.
        EXPECT_NEAR(row[1], r.c1, 1e-6 * std::fabs(r.c1) + 1e-9);
        EXPECT_NEAR(row[2], r.c2, 1e-6 * std::fabs(r.c2));
        EXPECT_NEAR(row[3], r.c3, 1e-3 * std::fabs(r.c3));
    }
    // Row 0 fits sinh(x) - x, about x^3/6. Its constant must be exactly zero, or tiny arguments
    // would no longer come back unchanged.
    EXPECT_EQ(simd::sinhCubic[0][0], 0.0f);
    EXPECT_NEAR(simd::sinhCubic[0][3], 1.0 / 6, 1e-4);
}

} // namespace

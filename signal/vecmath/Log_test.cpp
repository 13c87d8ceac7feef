/*
 * Checks the logarithm bodies of one processor level at a time through the dispatch tables, then
 * spot-checks the constant tables they read. The fixture turns a grade and the test parameter into
 * a function pointer, and run and runBits push a single element through it, checking the status on
 * the way. Exact values, special arguments and statuses are written out here, while grouping,
 * agreement between levels and the error sweep are left to shared helpers. Expectations split at
 * level 5, which has its own reduction and special-argument routine.
 */
#include "signal/vecmath/Log.h"

#include "signal/vecmath/ElementwiseChecks.h"
#include "signal/vecmath/GradedFunctions.h"
#include "signal/vecmath/LogTables.h"
#include "signal/vecmath/VecMathTestSupport.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <vector>
#include <xmmintrin.h>

namespace {

using simd::test::bitsOf;
using simd::test::floatOf;

// Kept as integers because a NaN compares unequal even to itself; as patterns, sign and payload
// can be checked too.
constexpr std::uint32_t negativeInfinity = 0xFF800000, positiveInfinity = 0x7F800000;
constexpr std::uint32_t negativeNaN = 0xFFC00000, positiveNaN = 0x7FFC0000;

using enum simd::test::Grade;

class LogLevel : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override { SIMD_SKIP_UNLESS_SUPPORTED(GetParam()); }
    int level() const { return GetParam(); }
    bool level5() const { return GetParam() == simd::levelAvx; }
    // The array order has to follow the numeric values of Grade. Indexing the dispatch table with
    // level() runs the body of the level under test, whichever one the processor would normally
    // get.
    simd::FloatOp* ln(int grade) const
    {
        simd::FloatOp* const* ops[] = {simd::dispatch::ln32Fast, simd::dispatch::ln32,
                                       simd::dispatch::ln32Precise};
        return ops[grade][level()];
    }
    simd::FloatOp* log10(int grade) const
    {
        simd::FloatOp* const* ops[] = {simd::dispatch::log10_32Fast, simd::dispatch::log10_32,
                                       simd::dispatch::log10_32Precise};
        return ops[grade][level()];
    }
    float run(simd::FloatOp* op, float x, std::int32_t expectedStatus = 0) const
    {
        // Starts at a value that no caller expects, so a body that fails to write its result is
        // noticed.
        float y = -1;
        EXPECT_EQ(op(&x, &y, 1), expectedStatus) << "argument " << x;
        return y;
    }
    // By bit pattern throughout: in a 32-bit build a float returned by value passes the x87
    // stack, which makes a signalling NaN quiet.
    std::uint32_t runBits(simd::FloatOp* op, std::uint32_t x, std::int32_t expectedStatus) const
    {
        float src, y = -1;
        std::memcpy(&src, &x, 4);
        EXPECT_EQ(op(&src, &y, 1), expectedStatus) << std::hex << "argument " << x;
        std::uint32_t bits;
        std::memcpy(&bits, &y, 4);
        return bits;
    }
};

TEST_P(LogLevel, EdgeValuesOfTheAccurateGradesAreExact)
{
    for (int grade : {la, precise}) {
        SCOPED_TRACE(grade == la ? "LA" : "HA");
        // Compared as bits because -0 would pass a float comparison with 0.
        EXPECT_EQ(bitsOf(run(ln(grade), 1.0f)), 0u);
        // In LA below level 5, 2.0 gives e = 1, row 0 and r = 0, so the result is just the two
        // parts of ln 2 added: 1.4286068e-06 + 0.693145751953125.
        EXPECT_EQ(run(ln(grade), 2.0f), 0.6931472f);
        EXPECT_EQ(run(ln(grade), 3.4028235e38f), 88.72284f);
        const struct
        {
            float x, log10;
        } decimal[] = {{10, 1}, {100, 2}, {1000, 3}, {0.001f, -3}, {1e-15f, -15}, {3.4028235e38f, 38.53184f}};
        // 0.001f lies slightly above 10^-3, but its logarithm differs from -3 by about 2e-8, far
        // less than half a float step there, so exactly -3 is the correctly rounded result.
        for (const auto& c : decimal)
            EXPECT_EQ(run(log10(grade), c.x), c.log10) << c.x;
        EXPECT_EQ(bitsOf(run(log10(grade), 1.0f)), 0u);
    }
    EXPECT_EQ(bitsOf(run(ln(fast), 1.0f)), 0u);
    EXPECT_EQ(bitsOf(run(log10(fast), 1.0f)), 0u);
}

// The special arguments of every grade: result bits and status, one element per call.
TEST_P(LogLevel, SpecialArguments)
{
    struct Case
    {
        std::uint32_t x;
        std::uint32_t result;       // every grade at level 5; LA and A11 below it
        std::uint32_t lnPrecise;    // HA below level 5
        std::uint32_t log10Precise; // HA below level 5
        std::int32_t status;
    };
    // The top fraction bit is clear, which makes the NaN signalling. Quieting sets 0x00400000 and
    // keeps the payload: 0x7FA00001 becomes 0x7FE00001.
    constexpr std::uint32_t sNaN = 0x7FA00001;
    const Case cases[] = {
        {0x00000000, negativeInfinity, negativeInfinity, negativeInfinity, 18},
        {0x80000000, negativeInfinity, negativeInfinity, negativeInfinity, 18},
        {0xBF800000 /* -1 */, negativeNaN, positiveNaN, negativeNaN, 19},
        {0xFF7FFFFF /* -FLT_MAX */, negativeNaN, positiveNaN, negativeNaN, 19},
        {0x80000001 /* -denormal */, negativeNaN, positiveNaN, negativeNaN, 19},
        {negativeInfinity, negativeNaN, positiveNaN, negativeNaN, 19},
        {positiveInfinity, positiveInfinity, positiveInfinity, positiveInfinity, 0},
        {0x7FC12345 /* quiet NaN */, 0x7FC12345, 0x7FC12345, 0x7FC12345, 0},
        {0xFFC00001 /* negative quiet NaN */, 0xFFC00001, 0xFFC00001, 0xFFC00001, 0},
        {sNaN /* made quiet, except by HA below level 5 */, 0x7FE00001, sNaN, sNaN, 0},
    };
    for (const Case& c : cases) {
        for (int grade : {fast, la, precise}) {
            SCOPED_TRACE(::testing::Message() << "x " << std::hex << c.x << " grade " << grade);
            // Below level 5 the HA kernels have their own scalarSpecial: NaNs come back unchanged,
            // and ln answers a negative argument with 0x7FFC0000.
            const bool own = !level5() && grade == precise;
            EXPECT_EQ(runBits(ln(grade), c.x, c.status), own ? c.lnPrecise : c.result);
            EXPECT_EQ(runBits(log10(grade), c.x, c.status), own ? c.log10Precise : c.result);
        }
    }
}

TEST_P(LogLevel, DenormalsAreOrdinaryUnderDefaultModes)
{
    // The smallest denormal: exact values for LA; every grade within its bound.
    EXPECT_EQ(run(ln(la), floatOf(1)), -103.27893f);
    // The argument is 2^-149. LA below level 5 scales it to 2^-23, whose natural logarithm is
    // about -15.94239, and adds -87.33655 to reach -103.27893; the decimal path works the same way
    // with its own offset.
    EXPECT_EQ(run(log10(la), floatOf(1)), -44.85347f);
    for (std::uint32_t b : {0x00000001u, 0x00000003u, 0x00012345u, 0x003FFFFFu, 0x007FFFFFu}) {
        const double x = double(floatOf(b));
        for (int grade : {fast, la, precise}) {
            SCOPED_TRACE(::testing::Message() << "x " << std::hex << b << " grade " << grade);
            // Near -103 adjacent floats are about 7.6e-6 apart, so 2e-5 allows less than three
            // steps.
            EXPECT_NEAR(run(ln(grade), floatOf(b)), std::log(x), grade == fast ? 2e-4 : 2e-5);
            EXPECT_NEAR(run(log10(grade), floatOf(b)), std::log10(x), grade == fast ? 1e-4 : 1e-5);
        }
    }
}

TEST_P(LogLevel, DenormalsAreZeroAtLevel5UnderDenormalsAreZero)
{
    const unsigned saved = _mm_getcsr();
    // 0x1F80 keeps all exceptions masked. At level 5 the widening to double then turns a denormal
    // into 0, which is reported as a singularity.
    _mm_setcsr(0x1F80 | 0x8040); // flush-to-zero and denormals-are-zero
    float y[2] = {};
    const float x[2] = {floatOf(1), floatOf(0x00400000)};
    const std::int32_t lnStatus = ln(la)(x, y, 2);
    // Saved now because the next call overwrites y.
    const float yLn = y[0];
    const std::int32_t log10Status = log10(precise)(x, y, 2);
    const float yLog10 = y[1];
    // Restored before the checks: with denormals-are-zero still on, the reference below would
    // widen its denormal to 0 and give -infinity.
    _mm_setcsr(saved);
    if (level5()) {
        EXPECT_EQ(lnStatus, 18);
        EXPECT_EQ(log10Status, 18);
        EXPECT_EQ(bitsOf(yLn), negativeInfinity);
        EXPECT_EQ(bitsOf(yLog10), negativeInfinity);
    } else {
        EXPECT_EQ(lnStatus, 0);
        EXPECT_EQ(log10Status, 0);
        EXPECT_EQ(yLn, -103.27893f);
        EXPECT_NEAR(yLog10, std::log10(double(floatOf(0x00400000))), 1e-5);
    }
}

TEST_P(LogLevel, StatusIsTheLastCodeInIndexOrder)
{
    struct Case
    {
        std::vector<float> x;
        std::int32_t status;
    };
    // The first two cases swap the order, ruling out both the first code and the largest one as
    // the rule. In the last, -INFINITY at index 17 of 19 must replace the 18 set at index 0, and
    // the ordinary element after it must not clear the status.
    const Case cases[] = {
        {{0.0f, -1.0f}, 19},
        {{-1.0f, 0.0f}, 18},
        {{NAN, INFINITY, 2.0f, floatOf(1)}, 0},
        {{-0.0f, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, -INFINITY, 2}, 19},
    };
    for (const Case& c : cases) {
        std::vector<float> y(c.x.size());
        for (int grade : {fast, la, precise}) {
            EXPECT_EQ(ln(grade)(c.x.data(), y.data(), std::int32_t(c.x.size())), c.status);
            EXPECT_EQ(log10(grade)(c.x.data(), y.data(), std::int32_t(c.x.size())), c.status);
        }
    }
}

// Level 5 reports each zero and negative element through the error hook, which raises the
// matching flag; under the default modes the caller sees it.
TEST_P(LogLevel, Level5RaisesTheFlagOfEachCode)
{
    if (!level5())
        GTEST_SKIP() << "levels 0 to 4 do not call the hook for logarithms";
    const struct
    {
        float x;
        int flag;
    } cases[] = {{0.0f, FE_DIVBYZERO}, {-2.0f, FE_INVALID}};
    for (const auto& c : cases) {
        for (int grade : {fast, la, precise}) {
            // Cleared for each grade, so a flag left by the previous call cannot satisfy the
            // check.
            std::feclearexcept(FE_ALL_EXCEPT);
            float y;
            ln(grade)(&c.x, &y, 1);
            EXPECT_NE(std::fetestexcept(c.flag), 0) << c.x << " grade " << grade;
        }
    }
    std::feclearexcept(FE_ALL_EXCEPT);
}

TEST_P(LogLevel, GroupingNeverChangesAResult)
{
    std::vector<float> src;
    for (int i = 0; i < 48; ++i)
        src.push_back(0.37f * float(i + 1) * float(i + 1));
    const std::uint32_t specials[] = {0x00000000,       0x80000000, 0xBF800000,      0x00000005,
                                      positiveInfinity, 0x7FC00000, negativeInfinity};
    // Specials land on indices 3, 9, 15 up to 39, at varying positions within a block of 4 or 8
    // and next to ordinary elements; the last eight elements stay ordinary.
    for (int k = 0; k < 7; ++k)
        src[3 + 6 * k] = floatOf(specials[k]);
    for (int grade : {fast, la, precise}) {
        simd::test::expectGroupingNeverChangesResults(ln(grade), src);
        simd::test::expectGroupingNeverChangesResults(log10(grade), src);
    }
}

TEST_P(LogLevel, ArgumentChecks)
{
    float src[2] = {1, 2}, dst[2] = {5, 5};
    for (int grade : {fast, la, precise}) {
        for (simd::FloatOp* op : {ln(grade), log10(grade)}) {
            EXPECT_EQ(op(src, dst, 0), -6);
            EXPECT_EQ(op(nullptr, dst, 2), -8);
            EXPECT_EQ(op(src, nullptr, 2), -8);
            // With two faults at once the order of the checks shows: level 5 tests the length
            // first, the lower levels the pointers.
            EXPECT_EQ(op(nullptr, dst, 0), level5() ? -6 : -8);
            EXPECT_EQ(dst[0], 5.0f);
        }
    }
}

TEST_P(LogLevel, LevelsBelowAvxAgreeWithLevelZero)
{
    if (level() == 0 || level5())
        GTEST_SKIP() << "compared against itself / own body";
    for (const auto& function : simd::test::logFunctions())
        simd::test::expectLevelAgreesWithLevelZero(function, level());
}

TEST_P(LogLevel, SampledSweepMeetsEachGradesBound)
{
    for (const auto& function : simd::test::logFunctions()) {
        // Positive floats sort like their bit patterns; the limits are the smallest normal float
        // and +infinity, one step past FLT_MAX.
        simd::test::expectSampledSweepWithinBound(function, level(), 0x00800000u, 0x7F800000u);
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, LogLevel, ::testing::Range(0, simd::levelCount),
                         [](const auto& info) { return "L" + std::to_string(info.param); });

TEST(LogTables, KnownRows)
{
    using simd::lnTable, simd::log10Table, simd::lnPreciseTable, simd::log10PreciseTable;
    EXPECT_EQ(lnTable[0][0], 0.0f);
    EXPECT_EQ(lnTable[0][2], 1.0f);
    // Row 64 stands for c = 2 and is reached when a significand just below 2 rounds up. Its parts
    // equal the kernel's ln2Hi and ln2Lo.
    EXPECT_EQ(lnTable[64][0], 0.693145751953125f);
    EXPECT_EQ(lnTable[64][1], 1.4286068e-06f);
    EXPECT_EQ(lnTable[64][2], 0.5f);
    EXPECT_EQ(log10Table[64][0], 0.301025390625f);
    EXPECT_EQ(log10Table[64][1], 4.605039e-06f);
    EXPECT_EQ(lnPreciseTable[1][2], 0.984375f);
    // 256 / (1 + 3/64) is about 244.54, rounded to 245, and 245/256 = 0.95703125.
    EXPECT_EQ(lnPreciseTable[3][2], 0.95703125f);
    EXPECT_EQ(lnPreciseTable[64][0], 0.693115234375f);
    EXPECT_EQ(lnPreciseTable[64][1], 3.1946183e-05f);
    EXPECT_EQ(lnPreciseTable[64][2], 0.5f);
    // In rows 127 and 128 T0 is half of 0.43359375, and the exponent already counts one more
    // there, so no logarithm remains to be added.
    for (int k : {0, 127, 128}) {
        const float t0 = k == 0 ? 0.43359375f : 0.216796875f;
        EXPECT_EQ(log10PreciseTable[k][0], t0);
        EXPECT_EQ(log10PreciseTable[k][1], t0);
        EXPECT_EQ(log10PreciseTable[k][2], 0.0f);
        EXPECT_EQ(log10PreciseTable[k][3], 0.0f);
    }
    EXPECT_EQ(simd::lnSpecialTable[64][0], 0.5);
    EXPECT_EQ(simd::lnSpecialTable[64][1], 0.6931471805598903);
    EXPECT_EQ(simd::lnSpecialTable[64][2], 5.497923018708371e-14);
    EXPECT_EQ(simd::log10SpecialTable[0][0], 0.43359375);
    EXPECT_EQ(simd::log10SpecialTable[64][0], 0.216796875);
    EXPECT_EQ(simd::log10SpecialTable[64][1], 0.3010299956640665);
    EXPECT_EQ(simd::log10SpecialTable[64][2], -8.532344317057107e-14);
    // Row 0 is c = 111, where 0.43359375/111 = 2^-8, so the two parts sum to -126 log10 2 and
    // cancel the exponent term for a biased exponent of 126.
    EXPECT_EQ(simd::log10PreciseAvxTable[0][0], -37.93016f);
    EXPECT_EQ(simd::log10PreciseAvxTable[0][1], 0.00038106856f);
}

// Level 5's special multipliers keep R h exact: R has at most 12 significant bits.
TEST(LogTables, SpecialMultipliersAreShort)
{
    for (int k = 0; k <= 64; ++k) {
        for (const auto* table : {simd::lnSpecialTable, simd::log10SpecialTable}) {
            const double r = table[k][0];
            // A whole number after scaling by 2^12 means R is a multiple of 2^-12. With h rounded
            // to at most 31 fractional bits, the product fits in a double's 53 bits.
            EXPECT_EQ(std::ldexp(r, 12), std::floor(std::ldexp(r, 12))) << k;
        }
        // Left to the ln table, since the decimal multipliers carry the factor 0.43359375 and
        // would give about 0.43 here.
        EXPECT_NEAR(simd::lnSpecialTable[k][0] * (1 + k / 64.0), 1.0, 0x1p-11) << k;
    }
}

} // namespace

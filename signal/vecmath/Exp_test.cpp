/*
 * Runs the three grades of the exponential through their dispatch tables, once per level, and
 * compares results as bit patterns along with the returned status. The level is the test parameter
 * and the grade an inner loop, so one body covers every pairing. Level 5 has its own expected bits
 * where its formulas differ from those of levels 0 to 4. Two plain tests at the end go below the
 * dispatch tables: one calls level 5's special-argument routine directly, the other checks the
 * constant tables against std::exp2 and known patterns of sqrt 2.
 */
#include "signal/vecmath/Exp.h"

#include "signal/vecmath/ExpTables.h"
#include "signal/vecmath/VecMathTestSupport.h"
#include "signal/vecmath/VectorMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using simd::test::bitsOf;
using simd::test::floatOf;

// Bit patterns, not values: smallest is the least positive denormal, 2^-149.
constexpr std::uint32_t inf = 0x7F800000, zero = 0, one = 0x3F800000, smallest = 1;

class ExpLevel : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override { SIMD_SKIP_UNLESS_SUPPORTED(GetParam()); }
    int level() const { return GetParam(); }
    bool level5() const { return GetParam() == simd::levelAvx; }
    // Indexed as grades[grade][level]. The order must match the columns of the expected bits in
    // EdgeValuesBitExact, and NanStaysNan relies on index 0 being the fast grade.
    simd::FloatOp* const* grades[3] = {simd::dispatch::exp32Fast, simd::dispatch::exp32,
                                       simd::dispatch::exp32Precise};
};

TEST_P(ExpLevel, EdgeValuesBitExact)
{
    // Expected bits per grade (A11, LA, HA), for levels 0 to 4 and for level 5.
    struct Case
    {
        std::uint32_t x;
        std::uint32_t below[3];
        std::uint32_t avx[3];
        std::int32_t status;
    };
    // Code 12 marks overflow and 17 underflow; infinite arguments give exact results and no code.
    // Underflow starts with the first denormal result, not with zero: -87.3365478515625 gives
    // 0x007FFFE6 and already reports 17. Near -103.97208 the true result is about 2^-150, half the
    // smallest denormal, so adjacent arguments fall on either side of the rounding to zero and the
    // grades may disagree.
    const Case cases[] = {
        {0x00000000, {one, one, one}, {0x3F7FFB49, 0x3F800001, one}, 0},
        {0x80000000, {one, one, one}, {0x3F7FFB49, 0x3F800001, one}, 0},
        {0x42B17217 /* 88.72283172607422 */,
         {0x7F7FFF84, 0x7F7FFF84, 0x7F7FFF84},
         {0x7F7FFF84, 0x7F7FFF84, 0x7F7FFF84},
         0},
        {0x42B17218 /* 88.72283935546875 */, {inf, inf, inf}, {inf, inf, inf}, 12},
        // The last normal result; level 5's fast exponent adjustment lands just below.
        {0xC2AEAC4F /* -87.33654022216797 */,
         {0x00800026, 0x00800026, 0x00800026},
         {0x007FFBA2, 0x00800027, 0x00800026},
         0},
        {0xC2AEAC50 /* -87.3365478515625 */,
         {0x007FFFE6, 0x007FFFE6, 0x007FFFE6},
         {0x007FFFE6, 0x007FFFE6, 0x007FFFE6},
         17},
        {0xC2CFF1B4 /* -103.97207641601562 */,
         {smallest, smallest, zero},
         {smallest, smallest, smallest},
         17},
        {0xC2CFF1B5 /* -103.97208404541016 */, {zero, zero, zero}, {zero, zero, zero}, 17},
        {0x7F800000, {inf, inf, inf}, {inf, inf, inf}, 0},
        {0xFF800000, {zero, zero, zero}, {zero, zero, zero}, 0},
        {0xC3200001 /* just below -160 */, {zero, zero, zero}, {zero, zero, zero}, 17},
        {0x7F7FFFFF /* FLT_MAX */, {inf, inf, inf}, {inf, inf, inf}, 12},
    };
    for (const Case& c : cases) {
        for (int grade = 0; grade < 3; ++grade) {
            SCOPED_TRACE(::testing::Message() << "x " << std::hex << c.x << " grade " << grade);
            const float src = floatOf(c.x);
            // An exponential is never negative, so a destination left unwritten fails the
            // comparison.
            float dst = -1;
            EXPECT_EQ(grades[grade][level()](&src, &dst, 1), c.status);
            EXPECT_EQ(bitsOf(dst), level5() ? c.avx[grade] : c.below[grade]) << dst;
        }
    }
}

TEST_P(ExpLevel, NanStaysNan)
{
    // Bit 22 is the quiet bit. The first pattern already has it, so only the second can show
    // whether a grade quiets its argument: 0xFFA00001 becomes 0xFFE00001.
    const float src[2] = {floatOf(0x7FC12345), floatOf(0xFFA00001)}; // quiet, signalling
    for (int grade = 0; grade < 3; ++grade) {
        float dst[2];
        EXPECT_EQ(grades[grade][level()](src, dst, 2), 0);
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(std::isnan(dst[i]));
            // A11 below level 5 returns the argument's pattern; the others make it quiet.
            const std::uint32_t expected =
                (grade == 0 && !level5()) ? bitsOf(src[i]) : bitsOf(src[i]) | 0x00400000;
            EXPECT_EQ(bitsOf(dst[i]), expected) << "grade " << grade;
        }
    }
}

TEST_P(ExpLevel, StatusIsTheLastSpecialElementsCode)
{
    struct Case
    {
        int overflowAt;
        int underflowAt;
        std::int32_t status;
    };
    // An index of -1 leaves that kind out. In the first row element 3 stores 12 and element 10
    // then replaces it with 17; the second row swaps them and ends with 12.
    const Case cases[] = {{3, 10, 17}, {10, 3, 12}, {-1, 20, 17}, {30, -1, 12}};
    for (const Case& c : cases) {
        // The length leaves a tail for blocks of 4, 8 or 16 lanes. The ordinary elements after the
        // last special one have no code and must not reset the status.
        std::vector<float> src(37, 0.5f);
        src[1] = INFINITY;
        src[2] = -INFINITY;
        src[4] = NAN;
        if (c.overflowAt >= 0)
            src[c.overflowAt] = 89.0f;
        if (c.underflowAt >= 0)
            src[c.underflowAt] = -90.0f;
        std::vector<float> dst(src.size());
        for (int grade = 0; grade < 3; ++grade) {
            EXPECT_EQ(grades[grade][level()](src.data(), dst.data(), 37), c.status)
                << "grade " << grade << " overflow at " << c.overflowAt;
        }
    }
    // Only infinities and NaNs: no code.
    const float quiet[3] = {INFINITY, -INFINITY, NAN};
    float dst[3];
    for (int grade = 0; grade < 3; ++grade)
        EXPECT_EQ(grades[grade][level()](quiet, dst, 3), 0);
}

TEST_P(ExpLevel, SpecialElementLeavesItsBlockNeighboursAlone)
{
    // No element overflows or underflows, so the plain run must return 0 and can serve as the
    // reference. Element 21, originally -6.5, has neighbours on both sides in blocks of 4, 8 or
    // 16.
    std::vector<float> src(48);
    for (std::size_t i = 0; i < src.size(); ++i)
        src[i] = -80.0f + 3.5f * float(i); // -80 .. 84.5
    for (int grade = 0; grade < 3; ++grade) {
        std::vector<float> plain(src.size()), mixed(src.size());
        ASSERT_EQ(grades[grade][level()](src.data(), plain.data(), 48), 0);
        for (float special : {100.0f, -95.0f, NAN, INFINITY}) {
            std::vector<float> withSpecial = src;
            withSpecial[21] = special;
            // Below level 5 one special lane sends its whole block through the element routine, so
            // this also requires that routine to match the vector formula bit for bit. The status
            // is ignored because it depends on the value put in.
            grades[grade][level()](withSpecial.data(), mixed.data(), 48);
            for (int i = 0; i < 48; ++i) {
                if (i != 21) {
                    EXPECT_EQ(bitsOf(mixed[i]), bitsOf(plain[i])) << "grade " << grade << " at " << i;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, ExpLevel, ::testing::Range(0, simd::levelCount),
                         simd::test::levelTestName<::testing::TestParamInfo<int>>);

TEST(ExpSpecial, ResultsAndCodes)
{
    struct Case
    {
        float x;
        std::int32_t code;
        std::uint32_t result;
    };
    // The result matters even when the code is 0: handOff passes the lane's own slot, so whatever
    // the routine writes there is what gets stored.
    const Case cases[] = {
        {INFINITY, 0, 0x7F800000},
        {-INFINITY, 0, 0},
        {89.0f, 12, 0x7F800000},
        {88.0f, 0, bitsOf(std::exp(88.0f))},
        {-110.0f, 17, 0},
        {floatOf(0xC2CFF1B4), 17, 1},
        {-87.5f, 17, bitsOf(std::exp(-87.5f))},
    };
    for (const Case& c : cases) {
        float result = -1;
        EXPECT_EQ(simd::level5::simdExpSpecial(&c.x, &result), c.code) << c.x;
        EXPECT_EQ(bitsOf(result), c.result) << c.x;
    }
}

TEST(ExpTables, CheckRows)
{
    EXPECT_EQ(simd::expFraction[0], 0u);
    EXPECT_EQ(simd::expFraction[64], 0x3504F3u); // fraction of sqrt 2 (0x3FB504F3)
    EXPECT_EQ(bitsOf(simd::exp512[256]), 0x3FB504F3u);
    EXPECT_EQ(bitsOf(simd::expRoundedPairs[64][0]), 0x3FB504F3u);
    EXPECT_EQ(bitsOf(simd::expTruncatedPairs[64][0]), 0x3FB504F3u); // sqrt 2 rounds down anyway
    // Row 32 of 64 is again 2^(1/2), here to double precision.
    EXPECT_EQ(simd::expDoublePairs[32][0], 0x1.6a09e667f3bcdp+0);
    for (int j = 0; j < 128; ++j) {
        const double exact = std::exp2(j / 128.0);
        const auto [hi, lo] = simd::expTruncatedPairs[j];
        EXPECT_LE(double(hi), exact);
        // One unit in the last place of a float in [1, 2) is 2^-23, so truncation loses less than
        // that.
        EXPECT_LT(exact - double(hi), std::ldexp(1.0, -23));
        // The tolerance follows from lo being below 2^-23 with 24 significant bits: 2^-23 times
        // 2^-24 is 2^-47. Here lo scales hi, while in the rounded pairs it is added.
        EXPECT_NEAR(double(hi) * (1.0 + double(lo)), exact, 0x1p-47); // lo carries 24 bits
        EXPECT_NEAR(double(simd::expRoundedPairs[j][0]) + double(simd::expRoundedPairs[j][1]), exact,
                    0x1p-47); // lo carries 24 bits
    }
}

} // namespace

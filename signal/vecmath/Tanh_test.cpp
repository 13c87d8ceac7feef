/*
 * Runs the three tanh grades through their dispatch tables at each supported level and compares
 * result bits: fixed arguments, NaNs, mirrored arguments, and the fast grade against the middle
 * one at level 5. The remaining test bypasses dispatch and evaluates the coefficient tables in
 * scalar double precision, measuring each bounded piece against std::tanh. That separates a bad
 * fit from a bad kernel, because the table checks don't depend on lanes, row lookup or rounding to
 * float.
 */
#include "signal/vecmath/Tanh.h"

#include "signal/vecmath/TanhTables.h"
#include "signal/vecmath/VecMathTestSupport.h"
#include "signal/vecmath/VectorMath.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using simd::test::bitsOf;
using simd::test::floatOf;

class TanhLevel : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override { SIMD_SKIP_UNLESS_SUPPORTED(GetParam()); }
    int level() const { return GetParam(); }
    bool level5() const { return GetParam() == simd::levelAvx; }
    // The order matters: the loops use this index for the expected bits too, as fast, la, ha.
    simd::FloatOp* const* grades[3] = {simd::dispatch::tanh32Fast, simd::dispatch::tanh32,
                                       simd::dispatch::tanh32Precise};
};

TEST_P(TanhLevel, EdgeValuesBitExact)
{
    // Bits per grade (A11, LA, HA); A11 at level 5 is the LA grade.
    struct Case
    {
        float x;
        std::uint32_t fast, la, ha;
    };
    // 2.0 and 2.0625 share cubic row 97: (0x40000000 - 0x3CF80000) >> 19 = 97, the piece [2,
    // 2.125).
    const Case cases[] = {
        {0.5f, 0x3EECA05A, 0x3EEC9A9F, 0x3EEC9A9F},    // 0.46211717
        {1.0f, 0x3F430198, 0x3F42F7D6, 0x3F42F7D6},    // 0.7615942
        {2.0f, 0x3F76D240, 0x3F76CA83, 0x3F76CA83},    // 0.9640276
        {3.0f, 0x3F7EBD05, 0x3F7EBBE9, 0x3F7EBBE9},    // 0.9950548
        {2.0625f, 0x3F77D35A, 0x3F77DB1F, 0x3F77DB1E}, // LA one ulp above the rounded 0.9681872
        {9.0f, 0x3F800000, 0x3F7FFFFF, 0x3F7FFFFF},    // 0.99999994
        {9.999999f, 0x3F800000, 0x3F800000, 0x3F800000},
        {10.0f, 0x3F800000, 0x3F800000, 0x3F800000},
        {FLT_MAX, 0x3F800000, 0x3F800000, 0x3F800000},
        {INFINITY, 0x3F800000, 0x3F800000, 0x3F800000},
        {0.0f, 0, 0, 0},
        {1e-10f, 0x2EDBDDD1, 0x2EDBE6FF, 0x2EDBE6FF}, // 9.9983695e-11 from the line
        {floatOf(1), 1, 1, 1},                        // the smallest denormal
    };
    for (const Case& c : cases) {
        for (float sign : {1.0f, -1.0f}) {
            // For c.x = 0 the product with -1 is -0, so the sign bit is expected there as well.
            const float x = sign * c.x;
            const std::uint32_t signBit = sign < 0 ? 0x80000000u : 0;
            const std::uint32_t expected[3] = {(level5() ? c.la : c.fast) | signBit, c.la | signBit,
                                               c.ha | signBit};
            for (int grade = 0; grade < 3; ++grade) {
                // -2 lies outside the range of tanh, so an element left unwritten fails the
                // comparison.
                float y = -2;
                EXPECT_EQ(grades[grade][level()](&x, &y, 1), 0);
                EXPECT_EQ(bitsOf(y), expected[grade]) << "x " << x << " grade " << grade << ": " << y;
            }
        }
    }
}

TEST_P(TanhLevel, NanComesBackQuietWithItsPayload)
{
    // The last two have the quiet bit 0x00400000 clear; the expected values differ from them in
    // that bit alone.
    const float src[3] = {floatOf(0x7FC12345), floatOf(0x7FA00001), floatOf(0xFF812345)};
    const std::uint32_t expected[3] = {0x7FC12345, 0x7FE00001, 0xFFC12345};
    for (int grade = 0; grade < 3; ++grade) {
        float dst[3];
        EXPECT_EQ(grades[grade][level()](src, dst, 3), 0);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(bitsOf(dst[i]), expected[i]) << "grade " << grade;
    }
}

TEST_P(TanhLevel, ResultIsAntisymmetric)
{
    std::vector<float> positive, negative;
    // Starts at zero and stops below infinity, so each pair is finite and the first is +0 with -0.
    for (std::uint32_t b = 0; b < 0x7F800000u; b += 100003) {
        positive.push_back(floatOf(b));
        negative.push_back(floatOf(b | 0x80000000u));
    }
    const auto n = std::int32_t(positive.size());
    for (int grade = 0; grade < 3; ++grade) {
        std::vector<float> up(n), down(n);
        grades[grade][level()](positive.data(), up.data(), n);
        grades[grade][level()](negative.data(), down.data(), n);
        for (std::int32_t i = 0; i < n; ++i) {
            ASSERT_EQ(bitsOf(down[i]), bitsOf(up[i]) | 0x80000000u) << positive[i];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, TanhLevel, ::testing::Range(0, simd::levelCount),
                         simd::test::levelTestName<::testing::TestParamInfo<int>>);

TEST(TanhLevel5, FastGradeEqualsTheLowAccuracyGrade)
{
    SIMD_SKIP_UNLESS_SUPPORTED(simd::levelAvx);
    std::vector<float> src;
    // The counter has 64 bits because a 32-bit one would wrap and never reach 2^32. The samples
    // cover both signs and some NaNs, hence the comparison of bits below.
    for (std::uint64_t b = 5; b < (1ull << 32); b += 999983)
        src.push_back(floatOf(std::uint32_t(b)));
    const auto n = std::int32_t(src.size());
    std::vector<float> fast(n), la(n);
    simd::dispatch::tanh32Fast[simd::levelAvx](src.data(), fast.data(), n);
    simd::dispatch::tanh32[simd::levelAvx](src.data(), la.data(), n);
    for (std::int32_t i = 0; i < n; ++i)
        ASSERT_EQ(bitsOf(fast[i]), bitsOf(la[i])) << src[i];
}

// The fitted tables: the rows the design fixes, and each fit's error on its interval.
struct Table
{
    const char* name;
    const double* rows;
    // A row holds degree + 1 coefficients and may be padded up to stride: 7 of 8 doubles for
    // degree 6.
    int count, stride, degree;
    bool relative; // error measured relative to tanh
    double bound;  // largest error over all pieces
};

// Horner's rule in the order of Pieces::compute, but left in double, so errors far below a float
// ulp stay visible.
double evaluate(const Table& t, int row, double x)
{
    double p = t.rows[row * t.stride + t.degree];
    for (int k = t.degree - 1; k >= 0; --k)
        p = p * x + t.rows[row * t.stride + k];
    return p;
}

// Interval of a row: row 0 from 0; then `parts` pieces per binade from `first` to 8; then
// equal pieces up to 10.
std::pair<double, double> interval(int row, double first, int parts, int lastRows)
{
    if (row == 0)
        return {0.0, first};
    // Cubic and linear: 16 * log2(256) = 128 rows. Degree 6: 4 * log2(64) = 24.
    const int binadeRows = parts * int(std::log2(8.0 / first));
    if (row <= binadeRows) {
        // The integer division picks the binade and the remainder the piece: row 97 with 16 parts
        // gives 2^6 / 32 = 2 and piece 0, so [2, 2.125).
        const double binade = first * std::exp2((row - 1) / parts);
        const double width = binade / parts;
        return {binade + width * ((row - 1) % parts), binade + width * ((row - 1) % parts + 1)};
    }
    // Cubic row 132 with four last rows of width 0.5 gives [9.5, 10].
    const double width = 2.0 / lastRows;
    return {8.0 + width * (row - binadeRows - 1), 8.0 + width * (row - binadeRows)};
}

TEST(TanhTables, FixedRowsAndFitErrors)
{
    const double* c = &simd::tanhCubic[0][0];
    EXPECT_EQ(simd::tanhCubic[0][1], 1.0000000080972835);
    EXPECT_EQ(simd::tanhCubic[1][0], -1.8473839563304073e-08);
    EXPECT_EQ(simd::tanhCubic[132][3], 9.2331927454019049e-09);
    EXPECT_EQ(simd::tanhLinear[0][1], 0.99983695112684901);
    EXPECT_EQ(simd::tanhDegree6[0][6], -0.019881317678173079);
    const double ends[][4] = {{1, 0, 0, 0}};
    // The kernel clamps |x| to 10 and still evaluates this row, so only an exact constant 1 yields
    // exactly 1 from there up.
    EXPECT_EQ(std::memcmp(simd::tanhCubic[133], ends[0], sizeof ends[0]), 0);
    EXPECT_EQ(simd::tanhLinear[133][0], 1.0);
    EXPECT_EQ(simd::tanhLinear[133][1], 0.0);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(simd::tanhDegree6[26][k], k == 0 ? 1.0 : 0.0);
    for (const auto& row : simd::tanhDegree6)
        EXPECT_EQ(row[7], 0.0); // padding of the row

    // The linear fit is bounded relatively: near zero its slope 0.99983695 alone is off by
    // 1.63e-4, within 1.96e-4.
    const Table tables[] = {
        {"cubic", c, 134, 4, 3, false, 3.2e-8},
        {"linear", &simd::tanhLinear[0][0], 134, 2, 1, true, 1.96e-4},
        {"degree 6", &simd::tanhDegree6[0][0], 27, 8, 6, false, 7.8e-10},
    };
    for (const Table& t : tables) {
        SCOPED_TRACE(t.name);
        const bool fine = t.count == 27;
        // Leaves out the last row, which has no upper end and was compared exactly above.
        for (int row = 0; row + 1 < t.count; ++row) {
            const auto [a, b] = fine ? interval(row, 0.125, 4, 1) : interval(row, 1.0 / 32, 16, 4);
            double worst = 0;
            for (int i = 0; i <= 2000; ++i) {
                const double x = a + (b - a) * i / 2000;
                const double p = evaluate(t, row, x);
                // The kernel ORs the sign of x into the result, which works only if the polynomial
                // is not negative. This isn't evident from the coefficients: cubic row 1 starts
                // with a negative constant.
                ASSERT_GE(p, 0.0) << "row " << row << " at " << x;
                // At x = 0 the divisor would be zero, so the absolute error is taken there.
                const double error = std::fabs(p - std::tanh(x)) / (t.relative && x > 0 ? std::tanh(x) : 1.0);
                worst = std::max(worst, error);
            }
            EXPECT_LE(worst, t.bound) << "row " << row << " on [" << a << ", " << b << ")";
            // Small results need a tighter absolute bound: at 1/32, 3.2e-8 would be a relative
            // error of about 1e-6.
            if (!t.relative && t.degree == 3 && b <= 0.5) {
                EXPECT_LE(worst, 2.5e-10) << "row " << row;
            }
        }
        // Without a zero constant, tanh(0) would not be 0 and tiny arguments would be swamped by
        // it.
        EXPECT_EQ(t.rows[0], 0.0); // row 0 passes through the origin
    }
}

} // namespace

// The accurate scalar path of the trigonometric functions: the reduction modulo pi/2 against
// a high-precision reference, the named values, correct rounding of the float routines, the
// agreement of the per-level copies, and the check rows of the generated tables.

#include "signal/vecmath/TrigAccurate.h"

#include "signal/vecmath/TrigTables.h"
#include "signal/vecmath/VecMathTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <vector>

namespace simd {
namespace {

using test::bitsOf;
using test::floatOf;

// Reads a table word as the double with that bit pattern, so that tables stored as integers can be
// checked by value.
double d(std::uint64_t bits)
{
    return std::bit_cast<double>(bits);
}
// Comparing doubles through their bits tells -0 from +0 and lets equal NaN patterns match, which
// == does not.
std::uint64_t bits64(double x)
{
    return std::bit_cast<std::uint64_t>(x);
}

// One level's copy of the accurate routines.
struct AccurateCopy
{
    // Used twice: SetUp tests it before any of the pointers below is called, and it names the test
    // instance.
    int level;
    std::int32_t (*reduce)(double, ReducedArgument*);
    double (*cos64)(double);
    float (*cos32)(float);
    float (*sin32)(float);
    float (*tan32)(float);
};

// Pastes n into the namespace name, so the level number and the five pointers cannot come from
// different levels. The order must follow the members of AccurateCopy, because the initializer is
// positional and the three float routines share one type: swapped entries would still compile.
#define SIMD_ACCURATE_COPY(n)                                                                                \
    AccurateCopy                                                                                             \
    {                                                                                                        \
        n, level##n::simdTrigReduce, level##n::cos64Accurate, level##n::cos32Accurate,                       \
            level##n::sin32Accurate, level##n::tan32Accurate                                                 \
    }
// Level 0 must stay first, since CopiesAgreeWithLevelZero takes copies[0] as its reference.
// Building the array only takes addresses; nothing of a level runs here.
const AccurateCopy copies[] = {SIMD_ACCURATE_COPY(0), SIMD_ACCURATE_COPY(2), SIMD_ACCURATE_COPY(3),
                               SIMD_ACCURATE_COPY(4), SIMD_ACCURATE_COPY(5)};
#undef SIMD_ACCURATE_COPY

// x, round(2x/pi) mod 4, and x - that multiple of pi/2 as a pair of doubles, from mpmath at
// 1600 bits (gen_trig_tables.py --reduction-reference).
struct ReductionCase
{
    double x;
    // For x = 2^17, 2x/pi is about 83443.027, which rounds to 83443, and 83443 mod 4 is 3. The
    // leftover 0.027 quarter turns are the remainder of about 0.0421 in hi.
    std::int32_t quadrant;
    double hi;
    double lo;
};
// The rows include both neighbours of 2^30, where the reduction changes method, the largest finite
// float and double, and some negated pairs, whose quadrants add up to 4 or are both 0.
const ReductionCase reductionCases[] = {
    {0x1p17, 3, 0x1.58e8ec12c0aa8p-5, 0x1.95c955afd3e7bp-59},
    {-0x1p17, 1, -0x1.58e8ec12c0aa8p-5, -0x1.95c955afd3e7bp-59},
    {0x1.8p17, 1, -0x1.71c9df2280c18p-1, -0x1.f4578328c9e2bp-55},
    {12800.0, 1, -0x1.ad54578bdd6fdp-2, 0x1.110404754c858p-57},
    {0x1.fffffep22, 1, 0x1.3f6445c27d071p-1, 0x1.130482e620ef5p-58},
    {0x1p23, 2, -0x1.c9b6498c1137fp-2, -0x1.2643605c762f1p-59},
    {0x1.921fb6p24, 0, 0x1.777a5cf72cecep-1, 0x1.9d747f23e32edp-55},
    {0x1.fffffffffffffp29, 0, -0x1.54a76bd1830eep-1, -0x1.c66f1d081359ap-55},
    {0x1p30, 0, -0x1.54a767d1830eep-1, -0x1.c66f1d081359ap-55},
    {1e9, 0, 0x1.27a05f7998d78p-1, -0x1.6c582500ce348p-58},
    {-1e9, 0, -0x1.27a05f7998d78p-1, 0x1.6c582500ce348p-58},
    {1e10, 0, -0x1.04b9ef621e213p-1, 0x1.657eb834d03afp-55},
    {0x1.fffffep127, 0, -0x1.191cfe681daf7p-1, 0x1.27fb0413a1020p-55},
    {1e22, 3, 0x1.19eab99633cd8p-1, -0x1.269e0fc062c98p-57},
    {0x1p60, 3, -0x1.2e591e34ee1cbp-1, -0x1.ff07ca1f2e969p-56},
    {1e100, 0, -0x1.8fdb85583ea1bp-2, -0x1.084a7ec9667dfp-57},
    {1e200, 0, -0x1.663bbd60baac1p-1, 0x1.d97dbe0606253p-56},
    {1e300, 3, -0x1.39e51e3b9d3d4p-1, 0x1.be718ff3ea04ap-57},
    {-1e300, 1, 0x1.39e51e3b9d3d4p-1, -0x1.be718ff3ea04ap-57},
    {0x1.fffffffffffffp1023, 2, -0x1.453020ff06b39p-8, -0x1.afad1027849e8p-62},
};

class TrigAccurateLevel : public ::testing::TestWithParam<AccurateCopy>
{
protected:
    // Skipping in SetUp keeps the test body from running, so a level's code is not entered on a
    // processor that cannot execute it.
    void SetUp() override { SIMD_SKIP_UNLESS_SUPPORTED(GetParam().level); }
};

TEST_P(TrigAccurateLevel, ReductionMatchesTheHighPrecisionReference)
{
    for (const ReductionCase& c : reductionCases) {
        SCOPED_TRACE(c.x);
        ReducedArgument r{};
        EXPECT_EQ(GetParam().reduce(c.x, &r), c.quadrant);
        EXPECT_EQ(r.hi + r.lo, r.hi) << "hi is the rounded sum";
        // Within 2^-74 of the remainder (the reduction is good to about 2^-76).
        const double error = (r.hi - c.hi) + (r.lo - c.lo);
        // The error subtracts the high parts from each other before adding the low ones; summing
        // hi + lo first would round lo away. In the first row hi is about 2^-4.6, so the limit is
        // about 2^-78.6 while one ulp of hi is 2^-57: the check is really one of lo.
        EXPECT_LE(std::fabs(error), std::ldexp(std::fabs(c.hi), -74)) << std::hexfloat << r.hi << " " << r.lo;
    }
}

TEST_P(TrigAccurateLevel, NamedReductions)
{
    ReducedArgument r{};
    EXPECT_EQ(GetParam().reduce(131072.0, &r), 3);
    // One ulp here is about 6.9e-18, so the tolerance admits a neighbouring double. Near 0.577 an
    // ulp is about 1.1e-16, so the 1e-16 used below demands the very same double.
    EXPECT_NEAR(r.hi, 0.04210325344140148, 1e-17);
    EXPECT_EQ(GetParam().reduce(1e9, &r), 0);
    EXPECT_NEAR(r.hi, 0.5773954235013852, 1e-16);
    EXPECT_EQ(GetParam().reduce(-1e9, &r), 0);
    EXPECT_NEAR(r.hi, -0.5773954235013852, 1e-16);
}

TEST_P(TrigAccurateLevel, NegativeArgumentsGiveTheMirroredRemainder)
{
    std::mt19937_64 random(5);
    for (int i = 0; i < 20000; ++i) {
        // The 52 random bits fill the fraction, giving a value in [1, 2) exactly. The exponent
        // runs from 17 to 1023, so x is at least 2^17 and still finite.
        const double x = std::ldexp(1.0 + double(random() >> 12) * 0x1p-52, 17 + int(random() % 1007));
        ReducedArgument plus{}, minus{};
        const std::int32_t q = GetParam().reduce(x, &plus);
        // Negating x negates the multiple of pi/2: quadrant 3 becomes 1, and the outer % 4 brings
        // 4 back to 0 when q is 0.
        ASSERT_EQ(GetParam().reduce(-x, &minus), (4 - q) % 4) << x;
        ASSERT_EQ(bits64(minus.hi), bits64(-plus.hi)) << x;
        ASSERT_EQ(bits64(minus.lo), bits64(-plus.lo)) << x;
    }
}

TEST_P(TrigAccurateLevel, NamedValues)
{
    const AccurateCopy& c = GetParam();
    EXPECT_EQ(c.cos64(1e300), -0.5753861119575491);
    EXPECT_EQ(c.cos64(131072.0), 0.04209081525029623);
    // The true value is about 1 - 2^-521, far closer to 1 than to the next double below.
    EXPECT_EQ(c.cos64(0x1p-260), 1.0);
    EXPECT_EQ(c.sin32(1e10f), -0.48750603f);
    EXPECT_EQ(c.sin32(-1e10f), 0.48750603f);
    // This float lies about 4.4e-8 above pi/2, just past the pole, so the tangent is large and
    // negative, about -1 / 4.4e-8.
    EXPECT_EQ(c.tan32(1.5707964f), -22877332.0f);
    EXPECT_EQ(bitsOf(c.cos32(-0.0f)), bitsOf(1.0f));
    // The sine and tangent keep the sign of a zero argument; a comparison by value would also
    // accept +0.
    EXPECT_EQ(bitsOf(c.sin32(-0.0f)), bitsOf(-0.0f));
    EXPECT_EQ(bitsOf(c.tan32(-0.0f)), bitsOf(-0.0f));
    EXPECT_TRUE(std::isnan(c.tan32(floatOf(0x7F800001)))); // a signalling NaN comes back quiet
    // Quieting sets only the top fraction bit, 0x00400000, so the payload 1 survives in the
    // result.
    EXPECT_EQ(bitsOf(c.sin32(floatOf(0x7F800001))), 0x7FC00001u);
}

// The float routines give the correctly rounded value (a miss is possible only when the
// true value lies extremely close to a midpoint; none is among these arguments).
TEST_P(TrigAccurateLevel, FloatResultsAreCorrectlyRounded)
{
    const AccurateCopy& c = GetParam();
    struct Function
    {
        const char* name;
        float (*routine)(float);
        double (*reference)(double);
    };
    // The lambdas pick the double overloads and, capturing nothing, convert to plain function
    // pointers. The float argument widens exactly, so the reference is the function of the same
    // number.
    const Function functions[] = {{"cos", c.cos32, [](double x) { return std::cos(x); }},
                                  {"sin", c.sin32, [](double x) { return std::sin(x); }},
                                  {"tan", c.tan32, [](double x) { return std::tan(x); }}};
    for (const Function& f : functions) {
        double worst = 0;
        float worstArgument = 0;
        // Stepping through bit patterns rather than values spreads the samples evenly over the
        // exponents, subnormals included: a binade has 2^23 patterns and so gets about 1059 of
        // them. The loop ends before the pattern of infinity.
        for (std::uint64_t b = 11; b < 0x7F800000u; b += 7919) { // every binade, both signs
            for (const float x : {floatOf(std::uint32_t(b)), -floatOf(std::uint32_t(b))}) {
                const double reference = f.reference(x);
                const double ulps = std::fabs(double(f.routine(x)) - reference) / test::ulpOf(reference);
                if (ulps > worst) {
                    worst = ulps;
                    worstArgument = x;
                }
            }
        }
        // Correct rounding means at most half an ulp; the extra 0.0001 leaves room for the
        // rounding of the double reference itself.
        EXPECT_LE(worst, 0.5001) << f.name << " at " << worstArgument;
    }
    // Next to the poles of the tangent, where the reciprocal term carries the value.
    double worst = 0;
    for (int k = 0; k < 20000; ++k) {
        // Odd multiples of pi/2, rounded to float. The inner loop tests that float and the three
        // below it, which can cross the pole: for k = 0 the first lies above pi/2 and the second
        // below, so the sign flips.
        float x = float((k + 0.5) * 3.14159265358979323846);
        for (int step = 0; step < 4; ++step, x = std::nextafter(x, 0.0f)) {
            const double reference = std::tan(double(x));
            worst = std::max(worst, std::fabs(double(c.tan32(x)) - reference) / test::ulpOf(reference));
        }
    }
    EXPECT_LE(worst, 0.5001) << "tan next to its poles";
}

// Every level's copy gives level 0's bits.
TEST_P(TrigAccurateLevel, CopiesAgreeWithLevelZero)
{
    const AccurateCopy& c = GetParam();
    const AccurateCopy& zero = copies[0];
    std::mt19937_64 random(9);
    for (int i = 0; i < 20000; ++i) {
        const double x = std::ldexp(1.0 + double(random() >> 12) * 0x1p-52, int(random() % 1100) - 60);
        ReducedArgument a{}, b{};
        ASSERT_EQ(c.reduce(x, &a), zero.reduce(x, &b));
        ASSERT_EQ(bits64(a.hi), bits64(b.hi));
        ASSERT_EQ(bits64(a.lo), bits64(b.lo));
        ASSERT_EQ(bits64(c.cos64(x)), bits64(zero.cos64(x)));
        // The mask clears the sign and the lowest exponent bit, so the exponent field is at most
        // 254 and f is finite and not negative: all ones becomes 0x7F7FFFFF, the largest finite
        // float.
        const float f = floatOf(std::uint32_t(random()) & 0x7F7FFFFFu);
        ASSERT_EQ(bitsOf(c.cos32(f)), bitsOf(zero.cos32(f)));
        ASSERT_EQ(bitsOf(c.sin32(f)), bitsOf(zero.sin32(f)));
        ASSERT_EQ(bitsOf(c.tan32(f)), bitsOf(zero.tan32(f)));
    }
}

// The generator gives names such as L3, which must be unique and alphanumeric for GoogleTest.
INSTANTIATE_TEST_SUITE_P(Levels, TrigAccurateLevel, ::testing::ValuesIn(copies),
                         [](const ::testing::TestParamInfo<AccurateCopy>& info) {
                             return "L" + std::to_string(info.param.level);
                         });

// Known rows of the tables, and the symmetries their rules imply.
TEST(TrigTables, CheckRows)
{
    EXPECT_EQ(simdFourOverPiBits[0], 0u);
    EXPECT_EQ(simdFourOverPiBits[1], 0x4C745F3060000000u);
    EXPECT_EQ(simdFourOverPiBits[2], 0x4AEB939100000000u);
    EXPECT_EQ(simdFourOverPiBits[3], 0x494529FC20000000u);

    EXPECT_EQ(simdPi32Table[1][0], 0xBF73B92E176D6D31u);
    EXPECT_EQ(simdPi32Table[1][1], 0x3FB917A6BC29B42Cu);
    EXPECT_EQ(simdPi32Table[1][2], 0xBC3E2718E0000000u);
    EXPECT_EQ(d(simdPi32Table[1][3]), 1.0);
    // Compared as bits because the sign of this zero is part of the table's contract, and -0.0 ==
    // 0.0 would hide a change.
    EXPECT_EQ(simdPi32Table[16][3], 0x8000000000000000u); // b = -0
    EXPECT_EQ(simdPi32Table[48][0], 0x8000000000000000u); // c = -0

    EXPECT_EQ(simdInvTwoPiBits[150][0], 0x28BE60DBu);
    EXPECT_EQ(simdInvTwoPiBits[150][1], 0x9391054Au);
    EXPECT_EQ(simdInvTwoPiBits[150][2], 0x7F09D5F4u);
    // The OR is zero only if all three words are.
    EXPECT_EQ(simdInvTwoPiBits[53][0] | simdInvTwoPiBits[53][1] | simdInvTwoPiBits[53][2], 0u);

    EXPECT_EQ(simdCos64Table[16][0], 0x8000000000000000u);
    EXPECT_EQ(d(simdCos64Table[16][1]), 1.0);
    EXPECT_EQ(d(simdCos64Table[48][1]), -1.0);
    EXPECT_EQ(d(simdCos64Table[32][0]), -1.0);
    for (int j = 0; j < 64; ++j) {
        // The bound is absolute because the cosine passes through zero: at j = 16 the table has a
        // zero, while std::cos of the rounded M_PI / 2 gives about 6e-17.
        EXPECT_NEAR(d(simdCos64Table[j][0]), std::cos(j * M_PI / 32), 2e-15) << j;
        // The cosine is split over columns 0 and 3. In row 1 column 3 is 1.0, so column 0 carries
        // cos(pi/32) - 1, about -0.0048.
        EXPECT_NEAR(d(simdPi32Table[j][0]) + d(simdPi32Table[j][3]), std::cos(j * M_PI / 32), 2e-15) << j;
    }
    for (int i = 0; i < 256; ++i) {
        const float* w = reinterpret_cast<const float*>(simdSinCos256Table[i]);
        const double theta = 2 * M_PI * i / 256;
        // Two floats together carry the sine beyond one float's precision, so they are widened
        // before the addition; a float sum would round the smaller part away. The cosine pair is
        // held only to 1e-7.
        EXPECT_NEAR(double(w[1]) + double(w[2]), std::sin(theta), 1e-15) << i;
        EXPECT_NEAR(double(w[0]) + double(w[3]), std::cos(theta), 1e-7) << i;
    }
}

TEST(TrigTables, TangentIntervalRows)
{
    // Row j is centred on j pi/32. Column 14 is the value there, columns 16 and 17 add up to the
    // slope, and the other columns checked by power are higher coefficients.
    const auto at = [](int j, int k) { return d(simdTanIntervalTable[j][k]); };
    // Entry 0: tan about 0, the odd Taylor coefficients and zero even ones.
    EXPECT_EQ(at(0, 14), 0.0);
    EXPECT_EQ(at(0, 16), 1.0);
    EXPECT_EQ(at(0, 17), 0.0);
    const int oddPositions[] = {5, 9, 13, 1, 4, 8, 12}; // h^3 .. h^15
    const double oddCoefficients[] = {1.0 / 3,         2.0 / 15,          17.0 / 315,          62.0 / 2835,
                                      1382.0 / 155925, 21844.0 / 6081075, 929569.0 / 638512875};
    // EXPECT_DOUBLE_EQ allows four ulps, since the quotients above are themselves rounded; the
    // even coefficients must be exactly zero.
    for (int n = 0; n < 7; ++n)
        EXPECT_DOUBLE_EQ(at(0, oddPositions[n]), oddCoefficients[n]);
    for (int k : {3, 7, 11, 0, 2, 6, 10})
        EXPECT_EQ(at(0, k), 0.0);
    // Entry 8: tan(pi/4) = 1, slope 2.
    EXPECT_DOUBLE_EQ(at(8, 14), 1.0);
    EXPECT_EQ(at(8, 16), 2.0);
    EXPECT_EQ(at(8, 17), 0.0);
    // Entry 4: slope 1 + tan^2(pi/8).
    EXPECT_EQ(at(4, 16), 1.0);
    // tan(pi/8) is about 0.41421 and its square 0.171573; the 1 is kept apart in column 16.
    EXPECT_NEAR(at(4, 17), 0.171573, 1e-6);
    // Entry 16, at the pole: tan x + 1/(x - pi/2) = u/3 + u^3/45 + 2u^5/945 + ...
    EXPECT_EQ(at(16, 14), 0.0);
    EXPECT_EQ(at(16, 16), 0.0);
    // With the reciprocal term taken out, what remains is bounded at the pole, so this row can
    // hold ordinary coefficients in u = x - pi/2.
    EXPECT_DOUBLE_EQ(at(16, 17), 1.0 / 3);
    EXPECT_DOUBLE_EQ(at(16, 5), 1.0 / 45);
    EXPECT_DOUBLE_EQ(at(16, 9), 2.0 / 945);
    for (int j = 0; j < 32; ++j) {
        // The range is symmetric about the pole row 16, as 32 - 9 = 23.
        const bool pole = j >= 9 && j <= 23;
        EXPECT_EQ(at(j, 18), pole ? 1.0 : 0.0) << j;
        // Compared as an integer: read as a double the nonzero pattern is a NaN, which never
        // equals itself.
        EXPECT_EQ(simdTanIntervalTable[j][19], pole ? 0xFFFFFFF800000000u : 0u) << j;
    }
    // Entries 32 - j mirror entries j: T and the even powers change sign.
    const int evenPositions[] = {3, 7, 11, 0, 2, 6, 10};
    const int oddAll[] = {16, 17, 5, 9, 13, 1, 4, 8, 12};
    // Since tan(pi - x) = -tan x, row 24 must hold -1 in column 14 where row 8 holds 1. Row 0 has
    // no partner among rows 0 to 31, and row 16 is its own.
    for (int j = 1; j < 16; ++j) {
        SCOPED_TRACE(j);
        EXPECT_DOUBLE_EQ(at(32 - j, 14), -at(j, 14));
        for (int k : evenPositions)
            EXPECT_DOUBLE_EQ(at(32 - j, k), -at(j, k));
        for (int k : oddAll)
            EXPECT_DOUBLE_EQ(at(32 - j, k), at(j, k));
    }
}

} // namespace
} // namespace simd

// What the cosine, sine and tangent share: argument checks in each level's order, which
// elements a special element sends down the accurate path, tails and aliasing, the agreement
// of levels 0 to 4, and each grade's error over a sampled sweep of the float range.

#include "signal/vecmath/TrigTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>
#include <xmmintrin.h>

namespace simd {
namespace {

using test::bitsOf;
using test::floatOf;
using test::trigFunctions;

constexpr std::uint32_t domainNaN = 0xFFC00000u;

class TrigLevel : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override { SIMD_SKIP_UNLESS_SUPPORTED(GetParam()); }
    int level() const { return GetParam(); }
    bool avx() const { return GetParam() == levelAvx; }
};

std::vector<float> moderateArguments(int count, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> values(-30.0f, 30.0f);
    std::vector<float> v(count);
    for (float& x : v)
        x = values(random);
    return v;
}

TEST_P(TrigLevel, ArgumentChecksRefuseAndWriteNothing)
{
    float src[4] = {1, 2, 3, 4};
    float dst[4] = {7, 7, 7, 7};
    for (const auto& t : trigFunctions()) {
        SCOPED_TRACE(t.function.name);
        FloatOp* op = t.function.levels[level()];
        // Level 5 checks the length first, except for the HA tangent, which keeps level 0's form.
        const bool lengthFirst = avx() && !t.level5KeepsLevel0Form;
        EXPECT_EQ(op(src, dst, 0), -6);
        EXPECT_EQ(op(src, dst, -1), -6);
        EXPECT_EQ(op(nullptr, dst, 4), -8);
        EXPECT_EQ(op(src, nullptr, 4), -8);
        EXPECT_EQ(op(nullptr, dst, 0), lengthFirst ? -6 : -8);
        for (float y : dst)
            EXPECT_EQ(y, 7.0f);
    }
    double dsrc[2] = {1, 2};
    double ddst[2] = {7, 7};
    EXPECT_EQ(dispatch::cos64[level()](dsrc, ddst, 0), -6);
    EXPECT_EQ(dispatch::cos64[level()](nullptr, ddst, 0), -6) << "the double cosine checks the length first";
    EXPECT_EQ(dispatch::cos64[level()](nullptr, ddst, 2), -8);
    EXPECT_EQ(dispatch::cos64[level()](dsrc, nullptr, 2), -8);
    EXPECT_EQ(ddst[0], 7.0);
}

// One special element among ordinary ones. Levels 0 to 4 (and the HA tangent at level 5) send
// its whole block, when it lies in the blocked part, to the accurate routine and leave every
// other block as it was; the tail goes element by element. At level 5 the cosines and sines
// send a block of 16 holding a large or infinite element through their large-argument path;
// the A11 and LA tangents recompute the flagged lane alone; a NaN is not flagged there.
TEST_P(TrigLevel, ASpecialElementSendsOnlyItsBlockDownTheAccuratePath)
{
    struct Special
    {
        const char* name;
        float value;
        std::int32_t status;
    };
    const Special specials[] = {
        {"+infinity", INFINITY, 19}, {"-infinity", -INFINITY, 19}, {"20000", 20000.0f, 0}, {"NaN", NAN, 0}};
    for (const auto& t : trigFunctions()) {
        FloatOp* op = t.function.levels[level()];
        const bool levelZeroForm = !avx() || t.level5KeepsLevel0Form;
        for (std::int32_t len : {5, 16, 17, 32, 37}) {
            const std::vector<float> src = moderateArguments(len, unsigned(len));
            std::vector<float> base(len);
            ASSERT_EQ(op(src.data(), base.data(), len), 0);
            for (std::int32_t s : {0, len / 2, len - 1}) {
                for (const Special& special : specials) {
                    SCOPED_TRACE(std::string(t.function.name) + " len " + std::to_string(len) + " at " +
                                 std::to_string(s) + ": " + special.name);
                    std::vector<float> in = src;
                    in[s] = special.value;
                    std::vector<float> out(len);
                    EXPECT_EQ(op(in.data(), out.data(), len), special.status);

                    // The elements that take the special path with it.
                    std::int32_t first = s, last = s;
                    if (levelZeroForm && s < t.blockedEnd(len)) {
                        first = s / t.block * t.block;
                        last = first + t.block - 1;
                    } else if (!levelZeroForm && !t.level5Lanewise && !std::isnan(special.value) &&
                               s < len - len % 16) {
                        first = s / 16 * 16;
                        last = first + 15;
                    }
                    for (std::int32_t i = 0; i < len; ++i) {
                        if (i == s)
                            continue;
                        if (i < first || i > last) {
                            EXPECT_EQ(bitsOf(out[i]), bitsOf(base[i])) << "element " << i << " untouched";
                        } else if (levelZeroForm) {
                            EXPECT_EQ(bitsOf(out[i]), bitsOf(t.accurate(src[i]))) << "element " << i;
                        } else { // the level-5 large-argument path: within about half an ulp
                            const double reference = t.function.reference(src[i]);
                            EXPECT_LE(std::fabs(out[i] - reference), 0.51 * test::ulpOf(reference)) << i;
                        }
                    }
                    if (std::isinf(special.value)) {
                        EXPECT_TRUE(std::isnan(out[s]));
                        if (levelZeroForm || t.level5Lanewise) {
                            EXPECT_EQ(bitsOf(out[s]), domainNaN);
                        }
                    } else if (std::isnan(special.value)) {
                        EXPECT_TRUE(std::isnan(out[s]));
                    } else {
                        const double reference = t.function.reference(special.value);
                        EXPECT_LE(std::fabs(out[s] - reference), 0.51 * test::ulpOf(reference));
                    }
                }
            }
        }
    }
}

// The lane tests are quiet at every level: a quiet NaN among ordinary arguments, in a block or
// in the tail, comes out a NaN and raises no invalid flag, in every function at every level.
TEST_P(TrigLevel, AQuietNaNRaisesNoInvalidFlag)
{
    auto flagsOf = [](auto call) {
        const unsigned saved = _mm_getcsr();
        _mm_setcsr(0x1F80);
        call();
        const unsigned flags = _mm_getcsr() & 0x3F;
        _mm_setcsr(saved);
        return flags;
    };
    for (std::int32_t s : {3, 35}) { // the first block; the tail of 37
        for (const auto& t : trigFunctions()) {
            FloatOp* op = t.function.levels[level()];
            std::vector<float> in = moderateArguments(37, 7);
            in[s] = std::numeric_limits<float>::quiet_NaN();
            std::vector<float> out(37);
            EXPECT_EQ(flagsOf([&] { EXPECT_EQ(op(in.data(), out.data(), 37), 0); }) & 0x01, 0u)
                << t.function.name << ", NaN at " << s;
            EXPECT_TRUE(std::isnan(out[s])) << t.function.name;
        }
        std::vector<double> in(37);
        for (std::size_t i = 0; i < in.size(); ++i)
            in[i] = 0.25 * double(i) - 4.0;
        in[s] = std::numeric_limits<double>::quiet_NaN();
        std::vector<double> out(37);
        EXPECT_EQ(flagsOf([&] { EXPECT_EQ(dispatch::cos64[level()](in.data(), out.data(), 37), 0); }) & 0x01,
                  0u)
            << "dCos_LA, NaN at " << s;
        EXPECT_TRUE(std::isnan(out[s]));
    }
}

TEST_P(TrigLevel, DoubleCosineHandsItsBlockToTheAccurateRoutine)
{
    const double src[7] = {0.5, 1.5, -2.5, 3.5, 4.5, 5.5, 6.5};
    double base[7];
    ASSERT_EQ(dispatch::cos64[level()](src, base, 7), 0);
    double in[7];
    std::copy(std::begin(src), std::end(src), in);
    in[1] = -INFINITY;
    double out[7];
    EXPECT_EQ(dispatch::cos64[level()](in, out, 7), 19);
    EXPECT_TRUE(std::isnan(out[1]));
    for (int i : {0, 2, 3}) {
        if (avx()) { // level 5 recomputes the flagged lane only
            EXPECT_EQ(out[i], base[i]) << i;
        } else {
            EXPECT_EQ(out[i], level0::cos64Accurate(src[i])) << i;
            EXPECT_NEAR(out[i], base[i], 2e-11) << i;
        }
    }
    for (int i : {4, 5, 6})
        EXPECT_EQ(out[i], base[i]) << "tail element " << i;
}

TEST_P(TrigLevel, TailsAndAliasingGiveTheBlockResults)
{
    const std::vector<float> src = moderateArguments(100, 1);
    for (const auto& t : trigFunctions()) {
        SCOPED_TRACE(t.function.name);
        FloatOp* op = t.function.levels[level()];
        std::vector<float> whole(src.size());
        ASSERT_EQ(op(src.data(), whole.data(), 100), 0);
        for (std::int32_t len : {1, 3, 5, 8, 9, 16, 17, 33}) {
            for (std::int32_t offset : {0, 3}) {
                std::vector<float> part(len);
                ASSERT_EQ(op(src.data() + offset, part.data(), len), 0);
                std::vector<float> inPlace(src.begin() + offset, src.begin() + offset + len);
                ASSERT_EQ(op(inPlace.data(), inPlace.data(), len), 0);
                for (std::int32_t i = 0; i < len; ++i) {
                    EXPECT_EQ(bitsOf(part[i]), bitsOf(whole[offset + i])) << "len " << len << " at " << i;
                    EXPECT_EQ(bitsOf(inPlace[i]), bitsOf(whole[offset + i])) << "len " << len << " at " << i;
                }
            }
        }
    }
}

// Levels 1 to 4 give level 0's bits for every argument, special ones included; so does the
// level-5 HA tangent.
TEST_P(TrigLevel, LevelsAgreeWithLevelZeroBitForBit)
{
    if (level() == 0)
        GTEST_SKIP() << "level 0 itself";
    std::vector<float> src;
    for (std::uint64_t b = 7; b < (1ull << 32); b += 65521)
        src.push_back(floatOf(std::uint32_t(b)));
    const auto n = std::int32_t(src.size());
    for (const auto& t : trigFunctions()) {
        if (avx() && !t.level5KeepsLevel0Form)
            continue;
        SCOPED_TRACE(t.function.name);
        std::vector<float> reference(n), result(n);
        const std::int32_t status0 = t.function.levels[0](src.data(), reference.data(), n);
        EXPECT_EQ(t.function.levels[level()](src.data(), result.data(), n), status0);
        int differences = 0;
        for (std::int32_t i = 0; i < n; ++i) {
            if (bitsOf(result[i]) != bitsOf(reference[i]) && ++differences <= 5) {
                ADD_FAILURE() << "argument " << src[i] << ": " << result[i] << " vs " << reference[i];
            }
        }
    }
    if (!avx()) {
        std::vector<double> dsrc;
        std::mt19937_64 random(3);
        for (int i = 0; i < 4096; ++i)
            dsrc.push_back(std::ldexp(double(random() >> 11) * 0x1p-53, int(random() % 60) - 20));
        dsrc[100] = INFINITY;
        dsrc[2001] = 1e300;
        std::vector<double> a(dsrc.size()), b(dsrc.size());
        EXPECT_EQ(dispatch::cos64[0](dsrc.data(), a.data(), 4096), 19);
        EXPECT_EQ(dispatch::cos64[level()](dsrc.data(), b.data(), 4096), 19);
        EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(double)), 0);
    }
}

TEST_P(TrigLevel, SampledSweepMeetsEachGradesBound)
{
    constexpr std::uint64_t stride = 4093; // about a million patterns, every binade touched
    for (const auto& t : trigFunctions()) {
        const auto result = test::sweepPatterns(t.function.sweep(level()), 3, 1ull << 32, stride);
        SCOPED_TRACE(std::string(t.function.name) + ": " + result.describe());
        EXPECT_GT(result.checked, 100000u);
        EXPECT_LE(result.worstScore, 1.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, TrigLevel, ::testing::Range(0, levelCount),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "L" + std::to_string(info.param);
                         });

} // namespace
} // namespace simd

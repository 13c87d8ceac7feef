// The frame every vector-math operation shares: argument checks, tails and aliasing, the
// agreement of levels 0 to 4, the floating-point mode guard, the error hook, and every
// graded function's error over a sampled sweep of the float range.

#include "signal/vecmath/VectorMath.h"

#include "signal/vecmath/Exp.h"
#include "signal/vecmath/Tanh.h"
#include "signal/vecmath/VecMathTestSupport.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>
#include <xmmintrin.h>

namespace {

using simd::test::bitsOf;
using simd::test::floatOf;
using simd::test::vecMathFunctions;

class VectorMathLevel : public ::testing::TestWithParam<int>
{
protected:
    // Skipping in SetUp keeps the test body from running at all, so no test executes instructions
    // the processor lacks.
    void SetUp() override { SIMD_SKIP_UNLESS_SUPPORTED(GetParam()); }
    int level() const { return GetParam(); }
};

// Ordinary arguments of every function: moderate, with both signs.
std::vector<float> ordinaryArguments(int count, unsigned seed)
{
    // A fixed seed gives the same arguments on every run. The range also keeps e^x a normal float
    // (about 2e-9 to 4.9e8), which the tests expecting status 0 rely on.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> values(-20.0f, 20.0f);
    std::vector<float> v(count);
    for (float& x : v)
        x = values(random);
    return v;
}

TEST_P(VectorMathLevel, ArgumentChecksRefuseAndWriteNothing)
{
    // The sevens in dst are a marker: a refused call that wrote even one element would change
    // them.
    float src[4] = {1, 2, 3, 4};
    float dst[4] = {7, 7, 7, 7};
    const bool level5 = level() == simd::levelAvx;
    struct Case
    {
        const char* name;
        const float* src;
        float* dst;
        std::int32_t len;
        std::int32_t status;
    };
    const Case cases[] = {
        {"len 0", src, dst, 0, -6},
        {"len negative", src, dst, -3, -6},
        {"null src", nullptr, dst, 4, -8},
        {"null dst", src, nullptr, 4, -8},
        // With both faults, levels 0 to 4 check the pointers first, level 5 the length.
        {"null src and len 0", nullptr, dst, 0, level5 ? -6 : -8},
    };
    for (const auto& function : vecMathFunctions()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << function.name << ": " << c.name);
            EXPECT_EQ(function.levels[level()](c.src, c.dst, c.len), c.status);
            for (float y : dst)
                EXPECT_EQ(y, 7.0f);
        }
    }
}

// One call over all 100 elements is the reference. Shorter calls then start at other offsets, so
// the same argument lands in a different lane or in a tail, and its result must not change by a
// bit. The furthest element read is 5 + 33 = 38 elements in, well within the source.
TEST_P(VectorMathLevel, TailsAndAliasingGiveTheBlockResults)
{
    const std::vector<float> src = ordinaryArguments(100, 1);
    for (const auto& function : vecMathFunctions()) {
        SCOPED_TRACE(function.name);
        std::vector<float> whole(src.size());
        ASSERT_EQ(function.levels[level()](src.data(), whole.data(), 100), 0);
        for (std::int32_t len : {1, 3, 7, 8, 9, 15, 16, 17, 31, 33}) {
            for (std::int32_t offset : {0, 1, 5}) { // unaligned starts shift the block borders
                std::vector<float> part(len, -1.0f);
                ASSERT_EQ(function.levels[level()](src.data() + offset, part.data(), len), 0);
                // A fresh copy each time, because the in-place call overwrites its arguments and
                // src must stay intact for the next length.
                std::vector<float> inPlace(src.begin() + offset, src.begin() + offset + len);
                ASSERT_EQ(function.levels[level()](inPlace.data(), inPlace.data(), len), 0);
                for (std::int32_t i = 0; i < len; ++i) {
                    EXPECT_EQ(bitsOf(part[i]), bitsOf(whole[offset + i])) << "len " << len << " at " << i;
                    EXPECT_EQ(bitsOf(inPlace[i]), bitsOf(whole[offset + i])) << "len " << len << " at " << i;
                }
            }
        }
    }
}

// Levels 1 to 4 give level 0's bits for every argument, special ones included.
TEST_P(VectorMathLevel, LevelsBelowAvxAgreeWithLevelZeroBitForBit)
{
    if (level() == 0 || level() == simd::levelAvx)
        GTEST_SKIP() << "compared against itself / own body";
    constexpr std::uint64_t stride = 65521; // about 65 000 patterns across the whole range
    std::vector<float> src;
    for (std::uint64_t b = 7; b < (1ull << 32); b += stride)
        src.push_back(floatOf(std::uint32_t(b)));
    const auto n = std::int32_t(src.size());
    for (const auto& function : vecMathFunctions()) {
        SCOPED_TRACE(function.name);
        std::vector<float> reference(n), result(n);
        const std::int32_t status0 = function.levels[0](src.data(), reference.data(), n);
        EXPECT_EQ(function.levels[level()](src.data(), result.data(), n), status0);
        int differences = 0;
        // Bits are compared, not values: the patterns include NaNs, which never equal themselves
        // as floats, and a value comparison would also miss a zero of the wrong sign. Only the
        // first five mismatches are reported, to keep a broad failure readable.
        for (std::int32_t i = 0; i < n; ++i) {
            if (bitsOf(result[i]) != bitsOf(reference[i]) && ++differences <= 5) {
                ADD_FAILURE() << "argument " << src[i] << ": " << result[i] << " vs " << reference[i];
            }
        }
    }
}

TEST_P(VectorMathLevel, SampledSweepMeetsEachGradesBound)
{
    constexpr std::uint64_t stride = 4093; // about a million patterns, every binade touched
    for (const auto& function : vecMathFunctions()) {
        const auto result = simd::test::sweepPatterns(function.sweep(level()), 3, 1ull << 32, stride);
        SCOPED_TRACE(::testing::Message() << function.name << ": " << result.describe());
        // Guards against an empty pass: if the filter rejected nearly every argument, the worst
        // score would stay at its initial 0 and the bound would seem met.
        EXPECT_GT(result.checked, 100000u);
        EXPECT_LE(result.worstScore, 1.0);
    }
}

// Sets the vector unit's control register for a scope and clears the exception flags.
class ScopedCsr
{
public:
    explicit ScopedCsr(unsigned csr) : saved_(_mm_getcsr()) { _mm_setcsr(csr); }
    // Puts back the whole register, flags included, so exceptions raised inside the scope vanish
    // here. Tests must read the register before the scope ends.
    ~ScopedCsr() { _mm_setcsr(saved_); }

private:
    unsigned saved_;
};

constexpr unsigned defaultCsr = 0x1F80;            // all exceptions masked, nearest, no FTZ/DAZ
constexpr unsigned flushCsr = defaultCsr | 0x8040; // flush-to-zero and denormals-are-zero

TEST_P(VectorMathLevel, ModeGuardKeepsDenormalsBelowAvxAndRestoresTheRegister)
{
    const bool level5 = level() == simd::levelAvx;
    const float tiny = floatOf(0x00000001); // the smallest denormal
    const unsigned modes[] = {flushCsr, defaultCsr | 0x6000 /* round toward zero */};
    for (unsigned csr : modes) {
        float src[2] = {-100.0f, tiny};
        float dst[2];
        unsigned after = 0;
        {
            // The inner scope ends before the results are judged, and the register is copied just
            // before that, while it still shows what the calls left behind.
            ScopedCsr scoped(csr);
            // e^-100 is a denormal (3.7e-44); underflow status either way.
            EXPECT_EQ(simd::dispatch::exp32[level()](src, dst, 1), simd::status::underflow);
            EXPECT_EQ(simd::dispatch::tanh32[level()](src + 1, dst + 1, 1), 0);
            after = _mm_getcsr();
        }
        // Judged under default modes: with denormals-are-zero a denormal compares as zero.
        EXPECT_EQ(after & ~0x3Fu, csr) << "caller's modes come back";
        // Level 5 runs under the caller's modes, so flushing turns both results into zero. Under
        // round toward zero its values are not checked, only the register.
        if (level5 && csr == flushCsr) {
            EXPECT_EQ(bitsOf(dst[0]), 0u);
            EXPECT_EQ(bitsOf(dst[1]), 0u);
        } else if (!level5) {
            EXPECT_EQ(std::fpclassify(dst[0]), FP_SUBNORMAL) << "denormal kept";
            EXPECT_EQ(bitsOf(dst[1]), bitsOf(tiny));
        }
    }
}

TEST_P(VectorMathLevel, OverflowFlagReachesTheCallerOnlyUnderDefaultModes)
{
    float src[1] = {100.0f};
    float dst[1];
    {
        ScopedCsr scoped(defaultCsr);
        EXPECT_EQ(simd::dispatch::exp32[level()](src, dst, 1), simd::status::overflow);
        EXPECT_NE(_mm_getcsr() & 0x08, 0u) << "overflow flag";
    }
    // The same overflow, e^100 or about 2.7e43, is still reported through the status. The flag is
    // gone because these levels put the caller's register back after running under their own
    // modes.
    if (level() != simd::levelAvx) {
        ScopedCsr scoped(flushCsr);
        EXPECT_EQ(simd::dispatch::exp32[level()](src, dst, 1), simd::status::overflow);
        EXPECT_EQ(_mm_getcsr() & 0x3F, 0u) << "the restored register drops the call's flags";
    }
}

// The upper end of Range is exclusive, so the levels run from 0 to levelCount - 1.
INSTANTIATE_TEST_SUITE_P(Levels, VectorMathLevel, ::testing::Range(0, simd::levelCount),
                         simd::test::levelTestName<::testing::TestParamInfo<int>>);

TEST(SimdMathErrorHook, RaisesTheMatchingFlag)
{
    struct Case
    {
        std::int32_t code;
        int flag;
    };
    const Case cases[] = {
        {12, FE_OVERFLOW}, {17, FE_UNDERFLOW}, {18, FE_DIVBYZERO}, {19, FE_INVALID}, {0, 0}, {20, 0},
    };
    float x = 0, y = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Flags are sticky, so without this each case would also see those of the cases before it.
        std::feclearexcept(FE_ALL_EXCEPT);
        simdMathErrorHook(c.code, 0, &x, &x, &y, &y, "sCos_LA");
        // Equality proves that the expected flag is raised and the other three are not. Inexact is
        // left out of the mask because overflow and underflow raise it as well.
        EXPECT_EQ(std::fetestexcept(FE_OVERFLOW | FE_UNDERFLOW | FE_DIVBYZERO | FE_INVALID), c.flag);
    }
    std::feclearexcept(FE_ALL_EXCEPT);
}

TEST(VectorMathDispatch, PublicEntriesFollowTheChosenLevel)
{
    const float src[1] = {0.0f};
    float dst[1];
    {
        // The forced level lasts only for this block; the old one is back before the next block
        // forces its own.
        simd::test::ScopedLevel forced(0); // also how every entry runs before simdInit
        EXPECT_EQ(simdExp32Fast(src, dst, 1), 0);
        EXPECT_EQ(dst[0], 1.0f);
    }
    if (simd::test::machineSupports(simd::levelAvx)) {
        simd::test::ScopedLevel forced(simd::levelAvx);
        EXPECT_EQ(simdExp32Fast(src, dst, 1), 0);
        // This pattern lies 1207 steps of 2^-24 below 1.0, about 0.999928, an error of 7.2e-5 that
        // the fast grade's 2e-4 allows. Level 0 returned exactly 1.0, so the bits show which body
        // ran.
        EXPECT_EQ(bitsOf(dst[0]), 0x3F7FFB49u); // level 5's own cubic
    }
}

} // namespace

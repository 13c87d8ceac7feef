// Known values of the sines, the grades' thresholds, and the float modes.

#include "signal/vecmath/TrigTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>
#include <xmmintrin.h>

namespace simd {
namespace {

using test::bitsOf;
using test::floatOf;

// Each test runs once per dispatch level; the parameter is also the index into the op tables.
class SinLevel : public ::testing::TestWithParam<int>
{
protected:
    // Skipping here, before the body, keeps op[level()] from running instructions the processor
    // lacks.
    void SetUp() override { SIMD_SKIP_UNLESS_SUPPORTED(GetParam()); }
    int level() const { return GetParam(); }
    bool avx() const { return GetParam() == levelAvx; }
    float run(FloatOp* const* op, float x) const
    {
        float y = 0;
        // A nonzero status fails, so arguments must be finite: an infinity returns 19. EXPECT
        // rather than ASSERT, which cannot be used in a function that returns a value.
        EXPECT_EQ(op[level()](&x, &y, 1), 0);
        return y;
    }
};

TEST_P(SinLevel, Values)
{
    struct Case
    {
        const char* name;
        FloatOp* const* op;
        float x;
        std::uint32_t levels0to4; // expected bit patterns
        std::uint32_t level5;
    };
    // The -0 rows follow from the kernels. LA at levels 0 to 4 ends in p * rp + rp, where (-0)(-0)
    // + -0 is +0; HA multiplies by a factor near 1 and keeps -0; level 5 computes on |x| and puts
    // the sign back.
    const Case cases[] = {
        {"LA of pi", dispatch::sin32, 3.1415927f, bitsOf(-8.742278e-08f), bitsOf(-8.742278e-08f)},
        {"A11 of pi (two-part pi)", dispatch::sin32Fast, 3.1415927f, bitsOf(-8.742791e-08f),
         bitsOf(-8.742278e-08f)},
        {"LA of pi/2", dispatch::sin32, 1.5707964f, bitsOf(1.0f), bitsOf(1.0f)},
        {"HA of pi/2", dispatch::sin32Precise, 1.5707964f, bitsOf(1.0f), bitsOf(1.0f)},
        {"A11 of pi/2", dispatch::sin32Fast, 1.5707964f, bitsOf(0.9998483f), bitsOf(1.0001358f)},
        {"A11 of +0", dispatch::sin32Fast, 0.0f, 0, 0},
        {"A11 of -0", dispatch::sin32Fast, -0.0f, 0, 0x80000000u},
        {"LA of -0", dispatch::sin32, -0.0f, 0, 0x80000000u},
        {"HA of -0", dispatch::sin32Precise, -0.0f, 0x80000000u, 0x80000000u},
        {"LA of 1e10", dispatch::sin32, 1e10f, bitsOf(-0.48750603f), bitsOf(-0.48750603f)},
        {"HA of -1e10", dispatch::sin32Precise, -1e10f, bitsOf(0.48750603f), bitsOf(0.48750603f)},
    };
    for (const Case& c : cases) {
        // Bits are compared because == would take +0 and -0 as equal.
        EXPECT_EQ(bitsOf(run(c.op, c.x)), avx() ? c.level5 : c.levels0to4) << c.name;
    }
}

// sin(+-1e10) in a block of sixteen: the large-argument path (level 5) or the accurate routine.
TEST_P(SinLevel, LargeArgumentsInABlock)
{
    for (FloatOp* const* op : {dispatch::sin32Fast, dispatch::sin32, dispatch::sin32Precise}) {
        // At levels 0 to 4 blockedEnd(33) is 32 for all three grades, so both large elements lie
        // in blocks and index 32 is left as the tail.
        std::vector<float> src(33, 0.5f), dst(33);
        src[4] = 1e10f;
        src[20] = -1e10f;
        ASSERT_EQ(op[level()](src.data(), dst.data(), 33), 0);
        EXPECT_EQ(dst[4], -0.48750603f);
        EXPECT_EQ(dst[20], 0.48750603f);
    }
}

// The thresholds that part the kernel from the accurate path: 10000 for LA (the next float
// above goes with its block), 4000 for A11 at levels 0 to 4; at level 5 5000 stays in the kernel.
TEST_P(SinLevel, Thresholds)
{
    struct Case
    {
        FloatOp* const* op;
        float edge;
        bool accurateBelowAvx;
        bool accurateAtAvx;
    };
    // The threshold comparison is strict; the next float is 10000 + 2^-10.
    const float above10000 = std::nextafter(10000.0f, INFINITY);
    const Case cases[] = {
        {dispatch::sin32, 10000.0f, false, false},
        {dispatch::sin32, above10000, true, true},
        {dispatch::sin32Fast, 5000.0f, true, false},
        {dispatch::sin32Fast, 4000.0f, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edge);
        std::vector<float> src(16), alone(16), dst(16);
        for (int i = 0; i < 16; ++i)
            src[i] = 0.37f * float(i) - 2.0f;
        // The baseline: all arguments lie between -2 and 3.55, so every block stays in the kernel.
        ASSERT_EQ(c.op[level()](src.data(), alone.data(), 16), 0);
        src[5] = c.edge;
        ASSERT_EQ(c.op[level()](src.data(), dst.data(), 16), 0);
        const bool accurate = avx() ? c.accurateAtAvx : c.accurateBelowAvx;
        bool anyChanged = false;
        // Elements 0 to 7 share a block with element 5 whether blocks hold 8 or 16; at levels 0 to
        // 4 elements 8 to 15 form another block.
        for (int i = 0; i < 8; ++i) {
            if (i == 5)
                continue;
            if (!accurate) {
                EXPECT_EQ(bitsOf(dst[i]), bitsOf(alone[i])) << i;
            } else if (!avx()) {
                EXPECT_EQ(bitsOf(dst[i]), bitsOf(level0::sin32Accurate(src[i]))) << i;
            }
            // At level 5 the large-argument path has no reference value here, so a changed bit is
            // the only sign that the block left the kernel.
            anyChanged |= bitsOf(dst[i]) != bitsOf(alone[i]);
        }
        if (accurate) {
            EXPECT_TRUE(anyChanged) << "the block's ordinary elements come from the accurate path";
        }
    }
}

// Levels 0 to 4 keep denormals whatever the caller's modes and give the register back; level 5
// runs under them (denormals-are-zero reads a denormal argument as zero).
TEST_P(SinLevel, DenormalsUnderFlushModes)
{
    const float tiny = floatOf(0x00000005);
    const unsigned saved = _mm_getcsr();
    // 0x8040 sets flush-to-zero (0x8000) and denormals-are-zero (0x0040) over the default modes.
    _mm_setcsr(0x1F80 | 0x8040);
    float y = 1;
    EXPECT_EQ(dispatch::sin32[level()](&tiny, &y, 1), 0);
    const unsigned after = _mm_getcsr();
    _mm_setcsr(saved);
    // The low six bits are sticky exception flags, which the computation may raise.
    EXPECT_EQ(after & ~0x3Fu, 0x1F80u | 0x8040u);
    EXPECT_EQ(bitsOf(y), avx() ? 0u : bitsOf(tiny));
}

INSTANTIATE_TEST_SUITE_P(Levels, SinLevel, ::testing::Range(0, levelCount),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "L" + std::to_string(info.param);
                         });

} // namespace
} // namespace simd

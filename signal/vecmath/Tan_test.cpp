// Known values of the tangents: next to the first pole, and the signs of zero.

#include "signal/vecmath/TrigTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace simd {
namespace {

using test::bitsOf;

class TanLevel : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override { SIMD_SKIP_UNLESS_SUPPORTED(GetParam()); }
    int level() const { return GetParam(); }
    bool avx() const { return GetParam() == levelAvx; }
    float run(FloatOp* const* op, float x) const
    {
        float y = 0;
        EXPECT_EQ(op[level()](&x, &y, 1), 0);
        return y;
    }
};

// Just above pi/2 (0x3FC90FDB): HA gives -22877332, the faster grades within 4 ulp of it.
TEST_P(TanLevel, NextToThePole)
{
    const float x = 1.5707964f;
    EXPECT_EQ(run(dispatch::tan32Precise, x), -22877332.0f);
    const double ulp = test::ulpOf(22877332.0);
    EXPECT_LE(std::fabs(run(dispatch::tan32, x) + 22877332.0), 4 * ulp);
    if (!avx()) {
        EXPECT_LE(std::fabs(run(dispatch::tan32Fast, x) + 22877332.0), 4 * ulp);
    } else {
        // The fast grade's 11 bits: its quotient comes from the reciprocal estimate, whose results
        // differ between processor makers within 1.5 x 2^-12.
        EXPECT_LE(std::fabs(run(dispatch::tan32Fast, x) / -22877332.0 - 1), 0x1p-11);
    }
}

// tan(-0): A11 carries -0 through its products; LA and HA at levels 0 to 4 end with
// (P1 s) r + r, where (+0) + (-0) = +0; level 5 applies the sign of x at the end (A11, LA).
TEST_P(TanLevel, SignsOfZero)
{
    struct Case
    {
        const char* name;
        FloatOp* const* op;
        std::uint32_t levels0to4;
        std::uint32_t level5;
    };
    const Case cases[] = {
        {"A11", dispatch::tan32Fast, 0x80000000u, 0x80000000u},
        {"LA", dispatch::tan32, 0u, 0x80000000u},
        {"HA", dispatch::tan32Precise, 0u, 0u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bitsOf(run(c.op, 0.0f)), 0u) << c.name;
        EXPECT_EQ(bitsOf(run(c.op, -0.0f)), avx() ? c.level5 : c.levels0to4) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, TanLevel, ::testing::Range(0, levelCount),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "L" + std::to_string(info.param);
                         });

} // namespace
} // namespace simd

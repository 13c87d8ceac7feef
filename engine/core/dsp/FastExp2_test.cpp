// The fast base-2 exponential against glibc's exp2 over its whole valid range, and its ends.

#include "engine/core/dsp/FastExp2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace engine {
namespace {

// Measured maximum relative error of the cubic over -126..127: 1.40e-4 (against glibc exp2f).
TEST(FastExp2, StaysWithinTheCubicsErrorOverItsRange)
{
    std::vector<float> x;
    // The step is a power of two, so v accumulates without rounding and each unit interval gets
    // the same 1024 fractions.
    for (float v = -126.0f; v < 127.0f; v += 1.0f / 1024)
        x.push_back(v);
    // Zeros and subnormals vanish when 127 is added, so all five must give 1.
    x.insert(x.end(), {0.0f, -0.0f, 1e-45f, -1e-45f, 1e-39f});
    std::vector<float> y(x.size());
    fastExp2Block(x.data(), y.data(), std::int32_t(x.size()));
    double worst = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double exact = exp2f(x[i]);
        worst = std::max(worst, std::fabs(y[i] - exact) / exact);
    }
    EXPECT_LT(worst, 1.5e-4);
    RecordProperty("max_relative_error", std::to_string(worst));
}

// At a whole number the fraction is 0 and the cubic is 1, so the result is the bare power of two.
// The ends give exponent fields 1 and 254, the smallest and largest of normal floats.
TEST(FastExp2, IsExactAtWholeNumbersAgainstGlibc)
{
    std::vector<float> x;
    for (int n = -126; n <= 127; ++n)
        x.push_back(float(n));
    std::vector<float> y(x.size());
    fastExp2Block(x.data(), y.data(), std::int32_t(x.size()));
    for (std::size_t i = 0; i < x.size(); ++i)
        EXPECT_EQ(y[i], exp2f(x[i])) << x[i];
}

TEST(FastExp2, EndsOfTheRange)
{
    // -127 biases to exactly 0, the first value the lower test turns away.
    EXPECT_EQ(fastExp2(-127.0f), 0.0f);
    EXPECT_EQ(fastExp2(-1000.0f), 0.0f);
    EXPECT_EQ(fastExp2(-std::numeric_limits<float>::infinity()), 0.0f);
    // 128 biases to 255, the exponent field of infinity, hence the cap.
    EXPECT_EQ(fastExp2(128.0f), std::numeric_limits<float>::max());
    EXPECT_EQ(fastExp2(std::numeric_limits<float>::infinity()), std::numeric_limits<float>::max());
    EXPECT_TRUE(std::isnan(fastExp2(std::numeric_limits<float>::quiet_NaN())));
    EXPECT_NEAR(fastExp2(1.0f), 2.0f, 2e-4f);
    EXPECT_NEAR(fastExp2(-1.0f), 0.5f, 1e-4f);
}

} // namespace
} // namespace engine

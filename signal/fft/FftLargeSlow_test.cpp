// The largest orders (27 to 29: blocks of 0.5 to 2 GiB): a round trip in place and an out-of-place
// forward that leaves its source alone. Labelled slow: skipped unless asked for.
#include "signal/fft/FftReal.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

TEST(FftLargeSlow, RoundTripsAtTheLargestOrders)
{
    for (std::int32_t order = 27; order <= 29; ++order) {
        SCOPED_TRACE(order);
        const std::size_t n = std::size_t{1} << order;
        FftRealSpec* spec = nullptr;
        ASSERT_EQ(simdFftRealCreate(&spec, order, 2, 0), 0);
        std::vector<float> x(n);
        std::mt19937 gen{unsigned(order)};
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        for (float& f : x)
            f = dist(gen);
        std::vector<float> y = x;
        ASSERT_EQ(simdFftRealForward(y.data(), y.data(), spec, nullptr), 0);
        if (order == 27) {
            std::vector<float> z(n);
            ASSERT_EQ(simdFftRealForward(x.data(), z.data(), spec, nullptr), 0);
            EXPECT_EQ(std::memcmp(z.data(), y.data(), 4 * n), 0);
        }
        ASSERT_EQ(simdFftRealInverse(y.data(), y.data(), spec, nullptr), 0);
        simdFftRealDestroy(spec);
        double err = 0, norm = 0;
        for (std::size_t i = 0; i < n; ++i) {
            err += (double(y[i]) - x[i]) * (double(y[i]) - x[i]);
            norm += double(x[i]) * x[i];
        }
        EXPECT_LT(std::sqrt(err / norm), 3 * FLT_EPSILON * order);
    }
}

} // namespace

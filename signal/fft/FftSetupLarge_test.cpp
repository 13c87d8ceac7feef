// The largest orders' specs: up to a little over 1 GiB each, so this suite is labelled slow.
#include "signal/fft/FftSetupLayoutCheck.h"

#include <gtest/gtest.h>

namespace {

TEST(FftSpecLayoutLargeSlow, TablesStayInsideTheCountedBytes)
{
    for (int level : {0, 2, 3, 4, 5}) {
        for (std::int32_t order = 23; order <= 29; ++order) {
            simd::testing::checkSpecLayout(level, order, 5);
            if (HasFatalFailure())
                return;
        }
    }
}

} // namespace

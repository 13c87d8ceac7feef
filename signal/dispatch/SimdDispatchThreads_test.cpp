// The kept feature mask and cache answer are written by whichever thread asks first; two
// threads asking at once must both see the one answer (and ThreadSanitizer no race).

#include "signal/dispatch/SimdDispatch.h"

#include "signal/dispatch/CpuProbe.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

namespace {

TEST(SimdDispatchThreads, FirstRequestsFromTwoThreadsAgree)
{
    for (int round = 0; round < 50; ++round) {
        simd::setCpuProbeForTesting(nullptr); // forget the kept answers
        std::uint64_t masks[2] = {};
        std::int32_t sizes[2] = {-1, -1}, statuses[2] = {-1, -1};
        auto ask = [&](int i) {
            simdCpuFeatures(&masks[i], nullptr);
            statuses[i] = simdMaxCacheSize(&sizes[i]);
        };
        std::thread other(ask, 1);
        ask(0);
        other.join();
        EXPECT_EQ(masks[0], masks[1]);
        EXPECT_EQ(sizes[0], sizes[1]);
        EXPECT_EQ(statuses[0], statuses[1]);
    }
}

} // namespace

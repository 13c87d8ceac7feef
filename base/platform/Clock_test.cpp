/*
 * Compares the clocks with the standard library's: the wall clock against system_clock shifted to
 * 1601, the microsecond clock against itself and a sleep.
 */
#include "base/core/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace base::core {
namespace {

TEST(Clock, MillisCountFrom1601)
{
    using namespace std::chrono;
    const std::int64_t unixMillis =
        duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    const std::int64_t span369Years = 11644473600000LL;
    EXPECT_LT(std::llabs(currentTimeMillis() - span369Years - unixMillis), 5000);
}

TEST(Clock, MicrosNeverDecreaseAndFollowRealTime)
{
    std::uint64_t previous = currentTimeMicros();
    for (int i = 0; i < 100000; ++i) {
        const std::uint64_t now = currentTimeMicros();
        // Equal readings pass, since two calls can fall within the same microsecond.
        ASSERT_GE(now, previous);
        previous = now;
    }
    const std::uint64_t before = currentTimeMicros();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Just the lower bound is checked, as a busy machine may wake the thread much later.
    EXPECT_GE(currentTimeMicros() - before, 20000u);
}

} // namespace
} // namespace base::core

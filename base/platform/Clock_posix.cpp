// Clocks on clock_gettime.
#include "base/core/Clock.h"

#include <ctime>

namespace base::core {

namespace {

// Milliseconds from 1601-01-01 to 1970-01-01: 369 years with 89 leap days.
constexpr std::int64_t millisFrom1601To1970 = 11644473600000LL;

} // namespace

std::int64_t currentTimeMillis() noexcept
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Nanoseconds are cut to whole milliseconds, so 1 s and 999999999 ns count as 1999 before the
    // shift to 1601.
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000 + millisFrom1601To1970;
}

std::uint64_t currentTimeMicros() noexcept
{
    timespec now{};
    // The monotonic clock ignores changes of the wall clock, which serves just as the fallback.
    if (clock_gettime(CLOCK_MONOTONIC, &now) == 0)
        return static_cast<std::uint64_t>(now.tv_sec) * 1000000u +
               static_cast<std::uint64_t>(now.tv_nsec / 1000);
    return static_cast<std::uint64_t>(currentTimeMillis()) * 1000u;
}

std::int64_t steadyNanos() noexcept
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Widening before the multiplication keeps the product in 64 bits even where time_t has 32.
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

} // namespace base::core

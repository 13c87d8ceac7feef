#pragma once

#include <cstdint>

namespace base::core {

// Milliseconds between 1601-01-01 00:00 UTC (not 1970) and now, from the wall clock; it jumps
// when the system time is set. The engine's device watchdog compares such values. Any thread.
std::int64_t currentTimeMillis() noexcept;

// Microseconds on the monotonic clock from an unspecified start: never decreases. The engine times
// its processing with it once per slice; one clock read, no system call on Linux (vDSO). Any
// thread. Should the monotonic clock ever fail, the wall clock's milliseconds times 1000.
std::uint64_t currentTimeMicros() noexcept;

// Nanoseconds on the same monotonic clock (std::chrono::steady_clock's, the clock of timed futex
// waits); one clock read, no system call. Any thread.
std::int64_t steadyNanos() noexcept;

} // namespace base::core

#pragma once

#include <atomic>
#include <cstdint>

namespace base::platform {

// An anonymous counting semaphore for the worker pool's hand-over: taking a free count is one
// atomic operation, and releasing n counts wakes up to n sleepers with a single system call (where Semaphore
// posts one count at a time). Same contract as an anonymous Semaphore otherwise: count 0 at start, acquire
// waits without limit, any thread.
class LightSemaphore
{
public:
    LightSemaphore() noexcept = default;
    LightSemaphore(const LightSemaphore&) = delete;
    LightSemaphore& operator=(const LightSemaphore&) = delete;

    void acquire() noexcept;
    // Waits for a count until the steady clock (CLOCK_MONOTONIC) reads deadlineNanos; false,
    // holding none, once it has passed.
    bool acquireUntil(std::int64_t deadlineNanos) noexcept;
    void release(std::int32_t count = 1) noexcept;
    // Takes a free count without waiting; false when there is none.
    bool tryAcquire() noexcept { return tryTake(); }

private:
    bool tryTake() noexcept;

    std::atomic<std::int32_t> count_{0};
    std::atomic<std::int32_t> sleepers_{0};
};

} // namespace base::platform

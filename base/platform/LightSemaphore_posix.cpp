// The worker pool's semaphore on a Linux futex word.
#include "base/platform/LightSemaphore.h"

#include <cerrno>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace base::platform {

namespace {

static_assert(sizeof(std::atomic<std::int32_t>) == sizeof(int), "the count is a futex word");

int* futexWord(std::atomic<std::int32_t>& count) noexcept
{
    return reinterpret_cast<int*>(&count);
}

} // namespace

bool LightSemaphore::tryTake() noexcept
{
    std::int32_t available = count_.load(std::memory_order_relaxed);
    while (available > 0)
        if (count_.compare_exchange_weak(available, available - 1, std::memory_order_acquire,
                                         std::memory_order_relaxed))
            return true;
    return false;
}

void LightSemaphore::acquire() noexcept
{
    // No spinning before the sleep: on a machine with more runnable threads than processors a
    // spinning waiter only uses up its time slice, and the hand-over measured slower with it.
    for (;;) {
        if (tryTake())
            return;
        // Announce the sleep, then look once more: a releaser either sees the sleeper or this
        // thread sees its count (both sides use sequentially consistent order).
        sleepers_.fetch_add(1, std::memory_order_seq_cst);
        if (count_.load(std::memory_order_seq_cst) <= 0)
            syscall(SYS_futex, futexWord(count_), FUTEX_WAIT_PRIVATE, 0, nullptr, nullptr, 0);
        sleepers_.fetch_sub(1, std::memory_order_relaxed);
    }
}

bool LightSemaphore::acquireUntil(std::int64_t deadlineNanos) noexcept
{
    // FUTEX_WAIT_BITSET takes an absolute CLOCK_MONOTONIC deadline, so a wake that finds no count
    // (another waiter took it) sleeps on towards the same deadline.
    const timespec deadline{time_t(deadlineNanos / 1000000000), long(deadlineNanos % 1000000000)};
    for (;;) {
        if (tryTake())
            return true;
        sleepers_.fetch_add(1, std::memory_order_seq_cst);
        long result = 0;
        if (count_.load(std::memory_order_seq_cst) <= 0)
            result = syscall(SYS_futex, futexWord(count_), FUTEX_WAIT_BITSET_PRIVATE, 0, &deadline, nullptr,
                             FUTEX_BITSET_MATCH_ANY);
        sleepers_.fetch_sub(1, std::memory_order_relaxed);
        if (result != 0 && errno == ETIMEDOUT)
            return tryTake();
    }
}

void LightSemaphore::release(std::int32_t count) noexcept
{
    if (count <= 0)
        return;
    count_.fetch_add(count, std::memory_order_seq_cst);
    if (sleepers_.load(std::memory_order_seq_cst) > 0)
        syscall(SYS_futex, futexWord(count_), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

} // namespace base::platform

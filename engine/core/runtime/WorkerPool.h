#pragma once

#include "base/core/ThreadPool.h"

#include <atomic>
#include <cstdint>
#include <thread>

namespace engine {

// An engine's pool of worker threads with the rule of its use: the executors that share it run one
// batch at a time (an executor that finds it taken runs its slice serially), and an engine changes
// its workers only while it holds it. The engine's services own it, so two engines in one process
// each run on workers of their own. Destroying it stops and joins its workers.
//
// Threads: tryTake and release on the slice thread (neither waits); take, release and the user
// count on model threads, the user count only while the pool is held.
class WorkerPool
{
public:
    WorkerPool() = default;
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    base::core::ThreadPool& threads() noexcept { return threads_; }
    const base::core::ThreadPool& threads() const noexcept { return threads_; }

    // For one batch: true when the caller now holds the pool, false at once when another holds it.
    bool tryTake() noexcept { return !taken_.exchange(true, std::memory_order_acquire); }
    // For a change of the workers: waits until no executor runs a batch on the pool.
    void take() noexcept
    {
        while (taken_.exchange(true, std::memory_order_acquire))
            std::this_thread::yield();
    }
    void release() noexcept { taken_.store(false, std::memory_order_release); }

    // The engines that have set up the workers; the last one to go stops them.
    void addUser() noexcept { ++users_; }
    // True when the caller was the last user.
    bool removeUser() noexcept { return --users_ == 0; }

private:
    base::core::ThreadPool threads_;
    std::atomic<bool> taken_{false};
    std::int32_t users_ = 0;
};

} // namespace engine

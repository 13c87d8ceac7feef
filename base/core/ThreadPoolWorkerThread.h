#pragma once

#include "base/core/Thread.h"

#include <atomic>

namespace base::core {

class ThreadPool;

// One thread of a worker pool, created and destroyed by ThreadPool::setWorkerCount only. Its
// body publishes its index as the thread's worker index, binds to the processor of that index,
// computes with denormals flushed to zero and runs the pool's worker loop until the pool lets it go.
class ThreadPoolWorkerThread final : public Thread
{
public:
    ThreadPoolWorkerThread(ThreadPool& pool, std::string name, std::int32_t priorityLevel,
                           std::int32_t index);
    // Clears keepRunning and joins: only returns once a broadcast has let the worker leave.
    ~ThreadPoolWorkerThread() override;

    void run() override;

    // The pool the worker belongs to.
    ThreadPool& pool() const noexcept { return pool_; }
    // The worker's position in the pool's table; also its processor and its worker index.
    std::int32_t getIndex() const noexcept { return index_; }
    bool keepRunning() const noexcept { return keepRunning_.load(std::memory_order_acquire); }
    // By the pool's controlling thread, before the broadcast that lets the worker leave.
    void stopRunning() noexcept { keepRunning_.store(false, std::memory_order_release); }

private:
    ThreadPool& pool_;
    std::int32_t index_;
    std::atomic<bool> keepRunning_{true};
};

} // namespace base::core

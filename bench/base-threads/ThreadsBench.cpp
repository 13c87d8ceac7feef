// A batch of small independent tasks through the worker pool, beside a plain pool of the same size
// built on one mutex and two condition variables. Real time per batch: the work runs on the
// workers while the calling thread waits.
#include "base/core/ThreadPool.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace base::core;

// About a hundred nanoseconds of arithmetic, standing in for a small graph component.
class SmallTask final : public ThreadPoolTask
{
public:
    void run(ThreadPoolWorkerThread*) override
    {
        float value = 1.0f;
        for (int i = 0; i < 64; ++i)
            value = value * 0.999f + 0.001f;
        benchmark::DoNotOptimize(value);
    }
};

// The worker pool as the engine's executor drives it: one batch of independent tasks.
void workerPoolBatch(benchmark::State& state)
{
    const auto workers = static_cast<std::int32_t>(state.range(0));
    const auto tasks = static_cast<std::int32_t>(state.range(1));
    ThreadPool pool;
    pool.setWorkerCount(workers);
    for (auto _ : state) {
        pool.beginBatch(tasks);
        // The batches are far below the ring's capacity: no task is refused.
        for (std::int32_t i = 0; i < tasks; ++i)
            benchmark::DoNotOptimize(pool.enqueue(new SmallTask));
        pool.wakeWorkers();
        pool.waitForBatch();
    }
    state.SetItemsProcessed(state.iterations() * tasks);
}

// The peer: a queue under one mutex, a condition variable that wakes the workers and one that
// wakes the waiter when the batch's last task has finished.
class MutexPool
{
public:
    explicit MutexPool(int workers)
    {
        for (int i = 0; i < workers; ++i)
            threads_.emplace_back([this] { work(); });
    }
    ~MutexPool()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        workAvailable_.notify_all();
        for (std::thread& thread : threads_)
            thread.join();
    }

    void runBatch(std::int32_t tasks)
    {
        {
            std::lock_guard lock(mutex_);
            pending_ = tasks;
            for (std::int32_t i = 0; i < tasks; ++i)
                queue_.push_back(new SmallTask);
        }
        workAvailable_.notify_all();
        std::unique_lock lock(mutex_);
        batchDone_.wait(lock, [this] { return pending_ == 0; });
    }

private:
    void work()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            workAvailable_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty())
                return;
            ThreadPoolTask* task = queue_.front();
            queue_.pop_front();
            lock.unlock();
            task->run(nullptr);
            delete task;
            lock.lock();
            if (--pending_ == 0)
                batchDone_.notify_one();
        }
    }

    std::mutex mutex_;
    std::condition_variable workAvailable_;
    std::condition_variable batchDone_;
    std::deque<ThreadPoolTask*> queue_;
    std::int32_t pending_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

void mutexPoolPeerBatch(benchmark::State& state)
{
    const auto tasks = static_cast<std::int32_t>(state.range(1));
    MutexPool pool(static_cast<int>(state.range(0)));
    for (auto _ : state)
        pool.runBatch(tasks);
    state.SetItemsProcessed(state.iterations() * tasks);
}

void batchSizes(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgNames({"workers", "tasks"});
    for (int workers : {2, 4})
        for (int tasks : {1, 16, 256, 1024})
            benchmark->Args({workers, tasks});
    benchmark->UseRealTime()->Unit(benchmark::kMicrosecond);
}

BENCHMARK(workerPoolBatch)->Apply(batchSizes);
BENCHMARK(mutexPoolPeerBatch)->Apply(batchSizes);

} // namespace

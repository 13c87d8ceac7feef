#pragma once

#include "base/core/ThreadPoolTask.h"
#include "base/core/ThreadPoolWorkerThread.h"

#include <cstdint>

namespace base::core {

// The one process-wide pool of worker threads on which the engine runs the independent parts of
// its processing graph during each audio slice. No instances: its workers, task ring, counters and
// semaphores are process-wide, created before main runs and never torn down.
//
// Ordinary tasks pass through a lock-free ring of 16384 task pointers and are taken by whichever
// worker wakes first, one task per wake. A broadcast task runs once on every worker. A batch is
// awaited through the pending count: the task that takes it to 0 releases waitForBatch.
//
// Threads: setWorkerCount, runOnAllWorkers and setPriorityLevel come from one controlling thread
// at a time, never while a batch runs. The batch operations are free of locks and allocation and
// may be called from the executor and from inside tasks.
class ThreadPool
{
public:
    static constexpr std::int32_t maxWorkers = 64;
    static constexpr std::int32_t ringCapacity = 16384;

    ThreadPool() = delete;

    // Grows or shrinks the pool to count workers (clamped to 0 to 64) and resets the batch
    // counters. New workers are named "Worker 1", "Worker 2", ... (counting anew at every growing
    // call), run at the pool's priority level, and take the next table positions as their indices;
    // one whose thread cannot be started is dropped, not counted. Shrinking stops the workers at
    // the highest positions and joins them.
    static void setWorkerCount(std::int32_t count);
    static std::int32_t workerCount() noexcept;
    // The live worker at a table position (0 to workerCount() - 1); controlling thread only.
    static ThreadPoolWorkerThread* worker(std::int32_t position) noexcept;

    // Runs the task once on every worker, returns when all have run it, then deletes it. With no
    // workers the task is deleted without running; a null task does nothing.
    static void runOnAllWorkers(ThreadPoolTask* task);

    // The level of Thread that workers run at; workers created later start at it. Running workers
    // take it when an UpdateThreadPriorityTask is broadcast. 3 at start.
    static void setPriorityLevel(std::int32_t level) noexcept;
    static std::int32_t priorityLevel() noexcept;

    // A batch: beginBatch with the number of units of work before anything is enqueued; enqueue
    // the tasks that are ready and wakeWorkers; waitForBatch returns once taskFinished has been
    // called once per unit. Workers call taskFinished for every task they take from the ring; a
    // task that runs a further unit of work itself calls it for that unit. A task that throws ends
    // the process with its message.
    static void beginBatch(std::int32_t count) noexcept;
    // Hands the task to the pool. With 16384 tasks in the ring that no worker has taken yet, the
    // task is refused (false; it stays the caller's) and debug builds assert: callers keep their
    // batches far below that.
    [[nodiscard]] static bool enqueue(ThreadPoolTask* task) noexcept;
    // One wake per task enqueued since the last call.
    static void wakeWorkers() noexcept;
    static void taskFinished() noexcept;
    static void waitForBatch();
    // Waits for the batch as a worker of it: runs the tasks that are ready in the ring on the
    // calling thread while there are any, and waits for the workers' last ones only when none is
    // left (a short spin, then the sleep of waitForBatch). For the thread that began the batch.
    static void workUntilBatchFinished() noexcept;

    // The index of the worker the calling thread is; -1 on every thread that is not a worker.
    static std::int32_t currentWorkerIndex() noexcept;

private:
    friend class ThreadPoolWorkerThread;

    static void setCurrentWorkerIndex(std::int32_t index) noexcept;
    // The worker's body: waits for wakes and runs broadcasts and ring tasks until a broadcast finds
    // it told to stop.
    static void workerLoop(ThreadPoolWorkerThread* worker);
};

} // namespace base::core

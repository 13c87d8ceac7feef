#pragma once

#include "base/core/ThreadPoolTask.h"
#include "base/core/ThreadPoolWorkerThread.h"

#include <cstdint>
#include <memory>

namespace base::core {

// A pool of worker threads on which an engine runs the independent parts of its processing graph
// during each audio slice. Each engine owns its own pool: two pools in one process share nothing
// (workers, task ring, counters, semaphores, priority level). A pool starts without workers;
// destroying it stops and joins the workers it still has.
//
// Ordinary tasks pass through a lock-free ring of 16384 task pointers and are taken by whichever
// worker wakes first, one task per wake. A worker out of tasks looks for the next wake while a
// batch runs and for a few tens of microseconds after, before it sleeps, so that the levels of one
// batch and back-to-back batches (the slices of an offline render) find it awake. A pool that a
// device's cycles drive can be told when the next batch is due (expectBatchAt): its sleeping
// workers then wake shortly before it. A broadcast task runs once on every worker. A
// batch is awaited through the pending count: the task that takes it to 0 releases waitForBatch.
//
// Threads: construction, destruction, setWorkerCount, runOnAllWorkers and setPriorityLevel come
// from one controlling thread at a time, never while a batch runs. The batch operations are free
// of locks and allocation and may be called from the executor and from inside tasks; a pool runs
// one batch at a time.
class ThreadPool
{
public:
    static constexpr std::int32_t maxWorkers = 64;
    static constexpr std::int32_t ringCapacity = 16384;

    ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;
    // Stops and joins every worker (setWorkerCount(0)).
    ~ThreadPool();

    // Grows or shrinks the pool to count workers (clamped to 0 to 64) and resets the batch
    // counters. New workers are named "Worker 1", "Worker 2", ... (counting anew at every growing
    // call), run at the pool's priority level, and take the next table positions as their indices;
    // one whose thread cannot be started is dropped, not counted. Shrinking stops the workers at
    // the highest positions and joins them.
    void setWorkerCount(std::int32_t count);
    std::int32_t workerCount() const noexcept;
    // The live worker at a table position (0 to workerCount() - 1); controlling thread only.
    ThreadPoolWorkerThread* worker(std::int32_t position) const noexcept;

    // Runs the task once on every worker, returns when all have run it, then deletes it. With no
    // workers the task is deleted without running; a null task does nothing.
    void runOnAllWorkers(ThreadPoolTask* task);

    // The level of Thread that workers run at; workers created later start at it. Running workers
    // take it when an UpdateThreadPriorityTask is broadcast. 3 at start.
    void setPriorityLevel(std::int32_t level) noexcept;
    std::int32_t priorityLevel() const noexcept;

    // A batch: beginBatch with the number of units of work before anything is enqueued; enqueue
    // the tasks that are ready and wakeWorkers; waitForBatch returns once taskFinished has been
    // called once per unit. Workers call taskFinished for every task they take from the ring; a
    // task that runs a further unit of work itself calls it for that unit. A task that throws ends
    // the process with its message.
    void beginBatch(std::int32_t count) noexcept;
    // Hands the task to the pool. With 16384 tasks in the ring that no worker has taken yet, the
    // task is refused (false; it stays the caller's) and debug builds assert: callers keep their
    // batches far below that.
    [[nodiscard]] bool enqueue(ThreadPoolTask* task) noexcept;
    // One wake per task enqueued since the last call.
    void wakeWorkers() noexcept;
    void taskFinished() noexcept { tasksFinished(1); }
    // Counts `count` units finished at once.
    void tasksFinished(std::int32_t count) noexcept;
    void waitForBatch();
    // Waits for the batch as a worker of it: runs the tasks that are ready in the ring on the
    // calling thread while there are any, and waits for the workers' last ones only when none is
    // left (a short spin, then the sleep of waitForBatch). For the thread that began the batch.
    void workUntilBatchFinished() noexcept;

    // The next batch is expected at steadyNanos (the steady clock's nanoseconds; 0: none is
    // expected). A worker that sleeps wakes leadNanos before that time, looks for the batch until
    // leadNanos after it and then sleeps again, so that its wake from sleep (tens to hundreds of
    // microseconds on a virtual machine) falls before the batch instead of into it. For the thread
    // that runs the batches, once per device cycle.
    void expectBatchAt(std::int64_t steadyNanos, std::int64_t leadNanos) noexcept;

    // The index of the worker the calling thread is, in whichever pool it works for; on the thread
    // that runs a batch of the pool beside its workers, while a BatchCaller of it lives, the pool's
    // worker count; -1 on every other thread.
    static std::int32_t currentWorkerIndex() noexcept;
    // The pool the calling thread works for: its workers', that of a BatchCaller or a SliceThread
    // that lives on the thread; null on every other thread. With currentWorkerIndex it tells the
    // threads of two pools apart: worker k of one pool is not worker k of another.
    static const ThreadPool* currentPool() noexcept;

    // While it lives, the calling thread works for a pool at an index; the thread's previous pool
    // and index come back when it goes.
    class WorkerScope
    {
    public:
        WorkerScope(const WorkerScope&) = delete;
        WorkerScope& operator=(const WorkerScope&) = delete;

    protected:
        WorkerScope(const ThreadPool& pool, std::int32_t index) noexcept;
        ~WorkerScope();

    private:
        const ThreadPool* previousPool_;
        std::int32_t previous_;
    };

    // While it lives, the calling thread counts as the worker after the pool's last one: it answers
    // currentWorkerIndex() with workerCount(), an index no worker of the pool has, so that what is
    // kept per worker index (a plug-in host's worker pipes) has a place of its own for the thread
    // that begins a batch and runs its tasks beside the workers. For the batch operations' thread,
    // while the workers do not change.
    class BatchCaller : public WorkerScope
    {
    public:
        explicit BatchCaller(const ThreadPool& pool) noexcept : WorkerScope(pool, pool.workerCount()) {}
    };

    // While it lives, the calling thread runs the slices of the engine whose workers are this
    // pool's: currentPool() answers the pool, currentWorkerIndex() -1 (until a BatchCaller gives the
    // thread the index after the workers').
    class SliceThread : public WorkerScope
    {
    public:
        explicit SliceThread(const ThreadPool& pool) noexcept : WorkerScope(pool, -1) {}
    };

private:
    friend class ThreadPoolWorkerThread;
    struct State;

    static void setCurrentWorker(const ThreadPool* pool, std::int32_t index) noexcept;
    // A worker's wait for its next wake.
    void awaitWake() noexcept;
    // The worker's body: waits for wakes and runs broadcasts and ring tasks until a broadcast finds
    // it told to stop.
    void workerLoop(ThreadPoolWorkerThread* worker);
    ThreadPoolTask* takeTask() noexcept;

    // The ring, the counters and the semaphores, on cache lines of their own; never moves while
    // workers run.
    std::unique_ptr<State> state_;
};

} // namespace base::core

#include "engine/core/runtime/ParallelComponentExecutor.h"

#include "engine/core/graph/RunOrder.h"
#include "engine/core/memory/EngineBlockPool.h"
#include "engine/core/runtime/SliceScope.h"

#include "base/core/ThreadPool.h"
#include "base/core/ThreadPoolTask.h"

#include <thread>

namespace engine {

namespace {

// The pool of the executor's tasks: 65,536 blocks of 24 bytes. A run has at most one task per
// entry out at a time (workers delete a task before its run can end), so it never falls back to
// the heap. Built by the first executor, on the model thread, and never destroyed.
EngineBlockPool& taskPool()
{
    static EngineBlockPool* const pool = new EngineBlockPool(24, 65536);
    return *pool;
}

// Set while an executor runs a batch on the process's one worker pool, or an engine changes its
// workers.
std::atomic<bool> poolTaken{false};

} // namespace

// The unit handed to a worker: one ready entry. Its block goes back to the task pool when the
// worker deletes it.
class ParallelComponentExecutor::ApplyComponentTask final : public base::core::ThreadPoolTask
{
public:
    ApplyComponentTask(std::int32_t index, ParallelComponentExecutor* executor) noexcept
        : executor_(executor), index_(index)
    {
    }

    static void* operator new(std::size_t) { return taskPool().allocate(); }
    static void operator delete(void* block) noexcept { taskPool().release(block); }

    void run(base::core::ThreadPoolWorkerThread*) override
    {
        SliceScope scope;
        executor_->runFrom(index_);
    }

private:
    ParallelComponentExecutor* executor_;
    std::int32_t index_;
};

ParallelComponentExecutor::ParallelComponentExecutor()
{
    static_assert(sizeof(ApplyComponentTask) == 24, "a task fills one block of the task pool");
    taskPool();
}

void ParallelComponentExecutor::lockPool() noexcept
{
    while (poolTaken.exchange(true, std::memory_order_acquire))
        std::this_thread::yield();
}

void ParallelComponentExecutor::unlockPool() noexcept
{
    poolTaken.store(false, std::memory_order_release);
}

bool ParallelComponentExecutor::tryRun(const RunOrder& order, const BlockContext& context)
{
    const std::int32_t count = order.size();
    if (count == 0 || count > capacity || !order.isAcyclic())
        return false;
    if (poolTaken.exchange(true, std::memory_order_acquire))
        return false;
    if (base::core::ThreadPool::workerCount() == 0) {
        poolTaken.store(false, std::memory_order_release);
        return false;
    }
    order_ = &order;
    context_ = &context;
    order.markActive(active_);
    for (std::int32_t i = 0; i < count; ++i)
        counters_[i].pending.store(order[i].dependencyCount, std::memory_order_relaxed);
    base::core::ThreadPool::beginBatch(count);
    for (std::int32_t i = 0; i < count; ++i) {
        if (order[i].dependencyCount == 0)
            enqueue(i);
    }
    base::core::ThreadPool::wakeWorkers();
    base::core::ThreadPool::workUntilBatchFinished();
    poolTaken.store(false, std::memory_order_release);
    return true;
}

void ParallelComponentExecutor::runEntry(std::int32_t index) const
{
    // Inactive entries (gates, and what a closed gate covers) finish at once, so that their
    // dependants are counted down.
    if (active_[index])
        (*order_)[index].processable->processFunction()(*context_);
}

void ParallelComponentExecutor::enqueue(std::int32_t index)
{
    // The ring holds far more than the table's 1,024 entries, so it always takes the task.
    [[maybe_unused]] const bool taken = base::core::ThreadPool::enqueue(new ApplyComponentTask(index, this));
}

void ParallelComponentExecutor::runFrom(std::int32_t index)
{
    // This entry's unit of the batch is counted by the worker loop; each one run inline here is
    // counted once it has handed on its own dependants.
    runEntry(index);
    std::int32_t next = complete(index);
    while (next >= 0) {
        runEntry(next);
        const std::int32_t after = complete(next);
        base::core::ThreadPool::taskFinished();
        next = after;
    }
}

std::int32_t ParallelComponentExecutor::complete(std::int32_t finished)
{
    const RunOrder::Entry& entry = (*order_)[finished];
    const auto dependants = order_->dependants();
    std::int32_t inlineIndex = -1;
    bool queued = false;
    for (std::int32_t d = 0; d < entry.dependantCount; ++d) {
        const std::int32_t dependant = dependants[static_cast<std::size_t>(entry.firstDependant + d)];
        // acq_rel: the thread that takes the count to 0 sees the outputs of every predecessor.
        if (counters_[dependant].pending.fetch_sub(1, std::memory_order_acq_rel) != 1)
            continue;
        if (inlineIndex < 0) {
            inlineIndex = dependant;
        } else {
            enqueue(dependant);
            queued = true;
        }
    }
    if (queued)
        base::core::ThreadPool::wakeWorkers();
    return inlineIndex;
}

} // namespace engine

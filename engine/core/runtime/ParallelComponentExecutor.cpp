#include "engine/core/runtime/ParallelComponentExecutor.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/core/graph/RunOrder.h"
#include "engine/core/runtime/SliceScope.h"
#include "engine/core/runtime/WorkerPool.h"

#include "base/core/ThreadPool.h"
#include "base/core/ThreadPoolTask.h"

#include <algorithm>
#include <chrono>
#include <new>

namespace engine {

namespace {

// steady_clock reads the vDSO clock: no system call, no lock.
std::int64_t nowNs() noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Runs the work, adding its wall time to the sum when the run is timed.
template <class Work> void runTimed(bool timed, std::atomic<std::int64_t>& sum, Work work)
{
    if (!timed) {
        work();
        return;
    }
    const std::int64_t start = nowNs();
    work();
    sum.fetch_add(nowNs() - start, std::memory_order_relaxed);
}

} // namespace

// The unit handed to a worker: one ready entry, or (index shareTask) the worker's share of the
// entries ready at the start of the run, in a block of its executor's task pool. The worker
// that deletes it gives the block back to that pool (a destroying delete: the pool is read from the
// task before it is destroyed).
class ParallelComponentExecutor::ApplyComponentTask final : public base::core::ThreadPoolTask
{
public:
    ApplyComponentTask(std::int32_t index, ParallelComponentExecutor* executor) noexcept
        : executor_(executor), index_(index)
    {
    }

    static void* operator new(std::size_t, EngineBlockPool& pool) { return pool.allocate(); }
    // Only for a constructor that throws, which this one never does.
    static void operator delete(void* block, EngineBlockPool& pool) noexcept { pool.release(block); }
    static void operator delete(ApplyComponentTask* task, std::destroying_delete_t) noexcept
    {
        EngineBlockPool& pool = task->executor_->tasks_;
        task->~ApplyComponentTask();
        pool.release(task);
    }

    static constexpr std::int32_t shareTask = -1;

    void run(base::core::ThreadPoolWorkerThread*) override
    {
        SliceScope scope;
        // The records the entries make come from the pools of the engine whose slice this is.
        BlockPools::Binding pools(executor_->pools_);
        ParallelComponentExecutor& executor = *executor_;
        runTimed(executor.timed_, executor.workNs_, [&] {
            // The worker at position w runs share w + 1. The calling thread that took the task
            // counts as worker n of the n workers (ThreadPool::BatchCaller): it has no share
            // n + 1, and has run its own, share 0, already.
            if (index_ == shareTask)
                executor.runShares(base::core::ThreadPool::currentWorkerIndex() + 1);
            else
                executor.runFrom(index_);
        });
    }

private:
    ParallelComponentExecutor* executor_;
    std::int32_t index_;
};

// What one thread running the shares owes the entries that wait for many, and the units of the
// batch it ran. Lives on that thread's stack: a document has a few such entries (its returns and
// master); past `size` of them, the rest are counted down at once.
struct ParallelComponentExecutor::Tally
{
    static constexpr std::int32_t size = 16;
    std::int32_t dependant[size];
    std::int32_t done[size];
    std::int32_t used = 0;
    std::int32_t units = 0;

    // Sums one predecessor done for `entry`; false when the tally is full.
    bool add(std::int32_t entry) noexcept
    {
        for (std::int32_t t = 0; t < used; ++t) {
            if (dependant[t] == entry) {
                ++done[t];
                return true;
            }
        }
        if (used == size)
            return false;
        dependant[used] = entry;
        done[used++] = 1;
        return true;
    }
};

// 65,536 blocks of 24 bytes.
ParallelComponentExecutor::ParallelComponentExecutor(WorkerPool& pool, Spreading spreading)
    : pool_(pool), spreading_(spreading), tasks_(24, 65536)
{
    static_assert(sizeof(ApplyComponentTask) == 24, "a task fills one block of the task pool");
}

bool ParallelComponentExecutor::tryRun(const RunOrder& order, const BlockContext& context)
{
    const std::int32_t count = order.size();
    lastParallel_ = false;
    if (count == 0 || count > capacity || !order.isAcyclic())
        return false;
    if (spreading_ == Spreading::always)
        return lastParallel_ = runInParallel(order, context);

    if (&order != choiceOrder_) {
        choice_.reset();
        choiceOrder_ = &order;
    }
    const bool parallel = choice_.parallelNext();
    const std::int64_t start = nowNs();
    if (!parallel) {
        order.runSerially(context);
        choice_.record(false, double(nowNs() - start));
        return true;
    }
    workNs_.store(0, std::memory_order_relaxed);
    timed_ = true;
    const bool ran = runInParallel(order, context);
    timed_ = false;
    lastParallel_ = ran;
    if (ran)
        choice_.record(true, double(nowNs() - start), double(workNs_.load(std::memory_order_relaxed)));
    return ran;
}

bool ParallelComponentExecutor::runInParallel(const RunOrder& order, const BlockContext& context)
{
    const std::int32_t count = order.size();
    if (!pool_.tryTake())
        return false;
    base::core::ThreadPool& threads = pool_.threads();
    if (threads.workerCount() == 0) {
        pool_.release();
        return false;
    }
    // The calling thread runs entries beside the workers: it takes an index of its own, so that
    // per worker state (a plug-in host's worker pipe) is never shared with worker 0.
    const base::core::ThreadPool::BatchCaller caller(threads);
    order_ = &order;
    context_ = &context;
    pools_ = BlockPools::current();
    order.markActive(active_);
    readyCount_ = 0;
    // Only entries that wait for others have their count read: the ready ones' cache lines are
    // left alone (a line each, and every slice).
    for (std::int32_t i = 0; i < count; ++i) {
        if (order[i].dependencyCount == 0)
            ready_[readyCount_++] = i;
        else
            counters_[i].pending.store(order[i].dependencyCount, std::memory_order_relaxed);
    }
    shares_ = std::min(threads.workerCount() + 1, readyCount_);
    fanIn_ = fanInPerShare * shares_;
    // Each share's flags from a cache line of their own, when there is room for that.
    const std::int32_t perShare = (readyCount_ + shares_ - 1) / shares_;
    const std::int32_t padded = (perShare + 63) / 64 * 64;
    claimStride_ = padded * shares_ <= claimSlots ? padded : perShare;
    for (std::int32_t place = 0; place < readyCount_; ++place)
        claimed_[claimSlot(place)].store(false, std::memory_order_relaxed);
    // A unit per entry and one per worker's share task; the ring and the semaphore that hand the
    // workers their tasks publish the tables above to them.
    threads.beginBatch(count + shares_ - 1);
    for (std::int32_t share = 1; share < shares_; ++share) {
        [[maybe_unused]] const bool taken =
            threads.enqueue(new (tasks_) ApplyComponentTask(ApplyComponentTask::shareTask, this));
    }
    threads.wakeWorkers();
    runTimed(timed_, workNs_, [this] { runShares(0); });
    threads.workUntilBatchFinished();
    pool_.release();
    return true;
}

void ParallelComponentExecutor::runShares(std::int32_t share)
{
    base::core::ThreadPool& threads = pool_.threads();
    // Reads the flag before claiming it, so that a thread passing over taken entries does not take
    // their cache line from the thread that claimed them.
    auto claim = [this](std::int32_t place) {
        std::atomic<bool>& flag = claimed_[claimSlot(place)];
        return !flag.load(std::memory_order_relaxed) && !flag.exchange(true, std::memory_order_relaxed);
    };
    Tally tally;
    auto runClaimed = [&](std::int32_t place) {
        runFrom(ready_[place], &tally);
        ++tally.units;
    };
    if (share < shares_) {
        for (std::int32_t place = share; place < readyCount_; place += shares_) {
            if (claim(place))
                runClaimed(place);
        }
    }
    for (std::int32_t place = readyCount_ - 1; place >= 0; --place) {
        if (claim(place))
            runClaimed(place);
    }
    // Counted before this thread's units: the entries they make ready keep the batch open.
    if (const std::int32_t next = settle(tally); next >= 0) {
        runFrom(next);
        ++tally.units;
    }
    if (tally.units > 0)
        threads.tasksFinished(tally.units);
}

std::int32_t ParallelComponentExecutor::settle(Tally& tally)
{
    std::int32_t inlineIndex = -1;
    bool queued = false;
    for (std::int32_t t = 0; t < tally.used; ++t) {
        if (countDown(tally.dependant[t], tally.done[t]))
            queued |= takeReady(tally.dependant[t], inlineIndex);
    }
    tally.used = 0;
    if (queued)
        pool_.threads().wakeWorkers();
    return inlineIndex;
}

bool ParallelComponentExecutor::takeReady(std::int32_t ready, std::int32_t& inlineIndex)
{
    if (inlineIndex < 0) {
        inlineIndex = ready;
        return false;
    }
    enqueue(ready);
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
    [[maybe_unused]] const bool taken = pool_.threads().enqueue(new (tasks_) ApplyComponentTask(index, this));
}

void ParallelComponentExecutor::runFrom(std::int32_t index, Tally* tally)
{
    // This entry's unit of the batch is counted by the worker loop (or the share's run); each one
    // run inline here is counted once it has handed on its own dependants.
    runEntry(index);
    std::int32_t next = complete(index, tally);
    while (next >= 0) {
        runEntry(next);
        const std::int32_t after = complete(next, tally);
        pool_.threads().taskFinished();
        next = after;
    }
}

std::int32_t ParallelComponentExecutor::complete(std::int32_t finished, Tally* tally)
{
    const RunOrder::Entry& entry = (*order_)[finished];
    const auto dependants = order_->dependants();
    std::int32_t inlineIndex = -1;
    bool queued = false;
    for (std::int32_t d = 0; d < entry.dependantCount; ++d) {
        const std::int32_t dependant = dependants[static_cast<std::size_t>(entry.firstDependant + d)];
        if (tally && (*order_)[dependant].dependencyCount >= fanIn_ && tally->add(dependant))
            continue;
        if (countDown(dependant))
            queued |= takeReady(dependant, inlineIndex);
    }
    if (queued)
        pool_.threads().wakeWorkers();
    return inlineIndex;
}

} // namespace engine

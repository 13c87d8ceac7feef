#include "engine/core/runtime/ParallelComponentExecutor.h"

#include "engine/core/graph/ComponentNode.h"
#include "engine/core/memory/EngineBlockPool.h"

#include "base/core/ThreadPool.h"
#include "base/core/ThreadPoolTask.h"

#include <cstring>

namespace kvl::core {

namespace {

// The pool of the executor's tasks: 65,536 blocks of 24 bytes. A run has at most one task per
// entry out at a time (workers delete a task before its run can end), so it never falls back to
// the heap. Built by the first executor, on the model thread, and never destroyed.
engine::EngineBlockPool& taskPool()
{
    static engine::EngineBlockPool* const pool = new engine::EngineBlockPool(24, 65536);
    return *pool;
}

} // namespace

// The unit handed to a worker: one ready entry. Its block goes back to the task pool when the
// worker deletes it.
class ParallelComponentExecutor::ApplyComponentTask final : public base::core::ThreadPoolTask
{
public:
    ApplyComponentTask(Entry* entry, ParallelComponentExecutor* executor) noexcept
        : entry_(entry), executor_(executor)
    {
    }

    static void* operator new(std::size_t) { return taskPool().allocate(); }
    static void operator delete(void* block) noexcept { taskPool().release(block); }

    void run(base::core::ThreadPoolWorkerThread*) override { executor_->runFrom(*entry_); }

private:
    Entry* entry_;
    ParallelComponentExecutor* executor_;
};

ParallelComponentExecutor::ParallelComponentExecutor()
{
    static_assert(sizeof(ApplyComponentTask) == 24, "a task fills one block of the task pool");
    taskPool();
}

void ParallelComponentExecutor::runComponent(const Entry& entry)
{
    entry.component->processFunction()(*entry.context);
}

void ParallelComponentExecutor::add(ComponentNode* component, const engine::BlockContext* context)
{
    if (count_ == capacity && !overflowed_) {
        // Never past the table's end: what is in it runs now, in order, and so does the rest.
        overflowed_ = true;
        runSerially();
    }
    if (overflowed_) {
        component->processFunction()(*context);
        return;
    }
    Entry& entry = entries_[count_];
    entry.component = component;
    entry.context = context;
    entry.dependencies = component->getDependencies();
    ++count_;
}

void ParallelComponentExecutor::run()
{
    if (overflowed_) {
        overflowed_ = false;
        return;
    }
    if (count_ == 0)
        return;
    if (base::core::ThreadPool::workerCount() == 0 || !linkDependencies()) {
        runSerially();
        return;
    }
    base::core::ThreadPool::beginBatch(count_);
    for (std::int32_t i = 0; i < count_; ++i) {
        if (entries_[i].pending.load(std::memory_order_relaxed) == 0)
            enqueue(entries_[i]);
    }
    base::core::ThreadPool::wakeWorkers();
    base::core::ThreadPool::waitForBatch();
    count_ = 0;
}

void ParallelComponentExecutor::runSerially()
{
    for (std::int32_t i = 0; i < count_; ++i)
        runComponent(entries_[i]);
    count_ = 0;
}

std::int32_t ParallelComponentExecutor::firstSlot(const ComponentNode* component) noexcept
{
    // Nodes are 64-byte aligned, so the low bits carry nothing; the top 11 bits of the product
    // pick one of the 2,048 slots.
    static_assert(indexSlots == 2048);
    const std::uint64_t key = reinterpret_cast<std::uintptr_t>(component) >> 6;
    return static_cast<std::int32_t>((key * 0x9E3779B97F4A7C15ull) >> 53);
}

void ParallelComponentExecutor::remember(const ComponentNode* component, std::int32_t index) noexcept
{
    std::int32_t slot = firstSlot(component);
    while (index_[slot].stamp == stamp_ && index_[slot].component != component)
        slot = (slot + 1) & (indexSlots - 1);
    index_[slot] = {component, index, stamp_};
}

std::int32_t ParallelComponentExecutor::find(const ComponentNode* component) const noexcept
{
    for (std::int32_t slot = firstSlot(component); index_[slot].stamp == stamp_;
         slot = (slot + 1) & (indexSlots - 1)) {
        if (index_[slot].component == component)
            return index_[slot].index;
    }
    return -1;
}

bool ParallelComponentExecutor::linkDependencies() noexcept
{
    if (++stamp_ == 0) {
        // After 2^32 runs a stamp comes round again: forget every slot once.
        std::memset(static_cast<void*>(index_), 0, sizeof index_);
        stamp_ = 1;
    }
    for (std::int32_t i = 0; i < count_; ++i) {
        remember(entries_[i].component, i);
        entries_[i].dependantCount = 0;
    }

    // Each entry's predecessors in this run, in the order the component lists them (a component
    // listed twice counts twice).
    std::int32_t dependencies = 0;
    bool forward = false;
    for (std::int32_t i = 0; i < count_; ++i) {
        Entry& entry = entries_[i];
        entry.firstDependency = dependencies;
        for (const ComponentNode* dependency : entry.dependencies) {
            const std::int32_t source = find(dependency);
            if (source < 0)
                continue;
            if (dependencies == dependencyCapacity)
                return false;
            dependencySource_[dependencies++] = static_cast<std::int16_t>(source);
            ++entries_[source].dependantCount;
            forward |= source >= i;
        }
        entry.dependencyEnd = dependencies;
        entry.pending.store(dependencies - entry.firstDependency, std::memory_order_relaxed);
    }

    // Each entry's dependants, in table order.
    std::int32_t first = 0;
    for (std::int32_t i = 0; i < count_; ++i) {
        entries_[i].firstDependant = first;
        first += entries_[i].dependantCount;
        entries_[i].dependantCount = 0;
    }
    for (std::int32_t i = 0; i < count_; ++i) {
        for (std::int32_t d = entries_[i].firstDependency; d < entries_[i].dependencyEnd; ++d) {
            Entry& source = entries_[dependencySource_[d]];
            dependants_[source.firstDependant + source.dependantCount++] = static_cast<std::int16_t>(i);
        }
    }
    // Dependencies that all point back in the list cannot form a cycle.
    return !forward || isAcyclic();
}

bool ParallelComponentExecutor::isAcyclic() noexcept
{
    // Finish the entries in a dry run, ready ones first; a cycle leaves some unfinished.
    std::int16_t* pending = scratch_;
    std::int16_t* ready = scratch_ + capacity;
    std::int32_t readyCount = 0;
    for (std::int32_t i = 0; i < count_; ++i) {
        pending[i] = static_cast<std::int16_t>(entries_[i].dependencyEnd - entries_[i].firstDependency);
        if (pending[i] == 0)
            ready[readyCount++] = static_cast<std::int16_t>(i);
    }
    std::int32_t finished = 0;
    while (readyCount > 0) {
        const Entry& entry = entries_[ready[--readyCount]];
        ++finished;
        for (std::int32_t d = 0; d < entry.dependantCount; ++d) {
            const std::int16_t dependant = dependants_[entry.firstDependant + d];
            if (--pending[dependant] == 0)
                ready[readyCount++] = dependant;
        }
    }
    return finished == count_;
}

void ParallelComponentExecutor::enqueue(Entry& entry)
{
    base::core::ThreadPool::enqueue(new ApplyComponentTask(&entry, this));
}

void ParallelComponentExecutor::runFrom(Entry& entry)
{
    // This entry's unit of the batch is counted by the worker loop; each one run inline here is
    // counted once it has handed on its own dependants.
    runComponent(entry);
    Entry* next = complete(entry);
    while (next) {
        runComponent(*next);
        Entry* after = complete(*next);
        base::core::ThreadPool::taskFinished();
        next = after;
    }
}

ParallelComponentExecutor::Entry* ParallelComponentExecutor::complete(const Entry& finished)
{
    Entry* inlineEntry = nullptr;
    bool queued = false;
    for (std::int32_t d = 0; d < finished.dependantCount; ++d) {
        Entry& dependant = entries_[dependants_[finished.firstDependant + d]];
        // acq_rel: the thread that takes the count to 0 sees the outputs of every predecessor.
        if (dependant.pending.fetch_sub(1, std::memory_order_acq_rel) != 1)
            continue;
        if (!inlineEntry) {
            inlineEntry = &dependant;
        } else {
            enqueue(dependant);
            queued = true;
        }
    }
    if (queued)
        base::core::ThreadPool::wakeWorkers();
    return inlineEntry;
}

} // namespace kvl::core

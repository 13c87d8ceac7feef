#pragma once

#include "engine/core/graph/ComponentExecutor.h"
#include "engine/core/memory/EngineBlockPool.h"
#include "engine/core/runtime/SpreadChoice.h"

#include <atomic>
#include <cstdint>

namespace engine {

class WorkerPool;

// Runs one slice's run order on its engine's worker pool, the audio thread taking ready
// entries itself while it waits for the workers: every active entry once, each after the entries
// it depends on. A thread that finishes an entry
// runs one newly ready dependant itself and hands the others to the pool, so a chain stays on one
// thread; workers are woken once per group of tasks. The order comes prepared (its dependants
// listed, its cycles found) from the model thread; the run keeps only its counters, in a fixed
// table, and its tasks come from a fixed pool of 24-byte blocks of its own, so a run allocates
// nothing.
//
// The entries ready at the start of a run (a document's tracks) are dealt out the same way every
// slice: the k-th of them to share k mod n of the n threads (the calling thread share 0, worker w
// share w + 1), so that a track's voices, filters and buffers stay in one processor's caches from
// slice to slice, as they do when one thread runs them all. Each thread runs its own share first,
// front to back, then takes what is left of the others' from the back, so that a worker that
// wakes late finds its first entries taken and no entry waits for its owner. The workers are
// handed one task each, which runs its thread's share; an entry is claimed by a flag, so it runs
// once whichever thread gets to it. Each share's flags sit on cache lines of their own.
//
// An entry that waits for many (a return or the master, fed by every track) would have its count
// taken down by every thread in turn, a cache line passed between processors at every track. So
// while a thread runs the shares it sums what it owes such entries (fanInPerShare or more
// predecessors a share) and hands the sums on once, when no share entry is left to claim. Such an
// entry, its predecessors spread over every share, seldom gets ready much before that; when it
// could have (all its predecessors early in the list), it starts at the end of the shares instead.
// The units of the batch a thread ran are counted then too.
//
// Spreading costs a hand-over (waking workers, passing entries between threads) that a small order
// does not earn back. By default the executor measures, per order, what a serial run and a
// parallel run take and runs each slice the faster way (SpreadChoice); the serial way runs on the
// calling thread in list order, which gives the same outputs, since every entry reads only what
// its dependencies wrote.
//
// A worker pool runs one batch at a time: of several executors on one pool, one runs at a time and
// the others' callers run serially meanwhile (tryRun answers false). Executors on different pools
// (different engines) run at once.
//
// Audio thread: tryRun. The entries run on the audio thread's behalf on the workers and on it;
// during a parallel run the audio thread's worker index is the pool's worker count, one no worker
// has (ThreadPool::BatchCaller), and after it -1 again.
class ParallelComponentExecutor final : public ComponentExecutor
{
public:
    // Large (counters for 1,024 entries on cache lines of their own): allocate it, on the model
    // thread. The pool must outlive the executor.
    enum class Spreading {
        whenFaster, // each order the way that measures faster
        always,     // every order that can, in parallel
    };

    explicit ParallelComponentExecutor(WorkerPool& pool, Spreading spreading = Spreading::whenFaster);
    ParallelComponentExecutor(const ParallelComponentExecutor&) = delete;
    ParallelComponentExecutor& operator=(const ParallelComponentExecutor&) = delete;

    bool tryRun(const RunOrder& order, const BlockContext& context) override;

    // The measurements of the order run last (audio thread, or between runs).
    const SpreadChoice& spreadChoice() const noexcept { return choice_; }
    // Whether the last tryRun ran on the workers.
    bool lastRanInParallel() const noexcept { return lastParallel_; }

private:
    class ApplyComponentTask;
    struct Tally;

    struct alignas(64) Counter
    {
        // Predecessors not yet finished in this run; counted down by whichever thread finishes one.
        std::atomic<std::int32_t> pending;
    };

    // The run on the workers; false, having run nothing, when the pool is taken or has no workers.
    bool runInParallel(const RunOrder& order, const BlockContext& context);
    void runEntry(std::int32_t index) const;
    // The first task of a worker: the entry, then the chain of dependants run inline.
    // With a tally (a thread running the shares), counts owed to entries that wait for many are
    // summed there.
    void runFrom(std::int32_t index, Tally* tally = nullptr);
    // The calling thread's share of the entries ready at the start, then what is left of the
    // others'; counts every entry it runs.
    void runShares(std::int32_t share);
    // Counts down the dependants of a finished entry; queues all newly ready ones but the first,
    // which it returns for the calling thread to run (-1 when none became ready).
    std::int32_t complete(std::int32_t finished, Tally* tally);
    // Hands on the counts summed in the tally, newly ready entries as complete does.
    std::int32_t settle(Tally& tally);
    // Counts one predecessor of `dependant` done; true once it was the last.
    bool countDown(std::int32_t dependant, std::int32_t done = 1) noexcept
    {
        // acq_rel: the thread that takes the count to 0 sees the outputs of every predecessor.
        return counters_[dependant].pending.fetch_sub(done, std::memory_order_acq_rel) == done;
    }
    // Queues all newly ready entries but the first; returns whether it queued any.
    bool takeReady(std::int32_t ready, std::int32_t& inlineIndex);
    // Where the claim flag of the ready entry at `place` sits.
    std::int32_t claimSlot(std::int32_t place) const noexcept
    {
        return (place % shares_) * claimStride_ + place / shares_;
    }
    void enqueue(std::int32_t index);

    WorkerPool& pool_;
    const Spreading spreading_;
    SpreadChoice choice_;
    const RunOrder* choiceOrder_ = nullptr; // the order choice_ measured
    bool lastParallel_ = false;
    // During a measured parallel run: the nanoseconds its tasks took, summed over the threads (the
    // batch's end publishes the sums to the calling thread).
    bool timed_ = false;
    std::atomic<std::int64_t> workNs_{0};
    BlockPools* pools_ = nullptr; // the calling thread's during a batch
    // The tasks handed to the workers: a run has at most one task per entry out at a time (a worker
    // deletes its task before the run can end), so it never falls back to the heap.
    EngineBlockPool tasks_;
    Counter counters_[capacity];
    bool active_[capacity];
    // The entries ready at the start of the run, in list order, and whether each (by its place in
    // this list) has been taken by a thread: share s's flags from s * claimStride_ on.
    std::int32_t ready_[capacity];
    static constexpr std::int32_t claimSlots = 4 * capacity;
    std::atomic<bool> claimed_[claimSlots];
    std::int32_t claimStride_ = 0;
    // Entries with at least this many predecessors have their counts summed (see above).
    static constexpr std::int32_t fanInPerShare = 4;
    std::int32_t fanIn_ = 0;
    std::int32_t readyCount_ = 0;
    std::int32_t shares_ = 0; // threads with a share of them: at most one per entry
    const RunOrder* order_ = nullptr;
    const BlockContext* context_ = nullptr;
};

} // namespace engine

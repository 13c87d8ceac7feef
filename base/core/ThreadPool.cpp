#include "base/core/ThreadPool.h"

#include "base/core/Assertion.h"
#include "base/core/Clock.h"
#include "base/core/Exception.h"
#include "base/core/ShutDownThreadsSelectively.h"
#include "base/core/StringBuilder.h"
#include "base/platform/LightSemaphore.h"
#include "base/platform/ThreadControl.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <exception>
#include <memory>
#include <thread>

namespace base::core {

namespace {

constexpr std::uint32_t ringMask = ThreadPool::ringCapacity - 1;
static_assert((ThreadPool::ringCapacity & ringMask) == 0, "the ring's capacity is a power of two");
static_assert(alignof(ThreadPoolTask) >= 2, "bit 0 of a task's address is free for the lap mark");

std::uintptr_t lapMark(std::uint32_t index) noexcept
{
    return ((index / ThreadPool::ringCapacity) & 1) ^ 1;
}

// How long a worker that has run out of tasks looks for the next wake before it sleeps on the
// futex; without a device's cycles, counted from the batch's end, since a worker may run out early
// in a slice and the next slice's batch comes after this one's end. Waking a sleeping worker costs
// tens to hundreds of microseconds on a virtual machine, as much as a level of a slice's run order
// takes; the next level of the same slice, and the next slice of an offline render, come within a
// few microseconds. A device's period leaves a longer gap, which expectBatchAt bridges with a timed
// sleep; without it the look is lost: bounded here, it costs a worker this much processor time per
// period at most (under 4 % of a core at 64 frames and 48 kHz). Only a pool whose workers and
// calling thread each have a processor of their own looks: with more workers than that, a looking
// worker takes a processor from one with work.
constexpr std::chrono::nanoseconds idleSpin{30000};
// Rounds of a plain processor pause before the worker yields its processor between looks: on a
// machine with more runnable threads than processors, a thread with work gets the processor
// instead of a looking worker (on an idle processor the yield returns at once).
constexpr std::uint32_t pauseRounds = 64;

// Looks for a wake until `until` (steady-clock nanoseconds), and while `busy` says so until
// `window()` after it last did: true once one is taken.
template <class Busy, class Window>
bool lookForWake(platform::LightSemaphore& work, std::int64_t until, Busy busy, Window window) noexcept
{
    for (std::uint32_t round = 0;; ++round) {
        if (work.tryAcquire())
            return true;
        if (round < pauseRounds) {
            platform::pauseWhileWaiting(0);
        } else {
            const std::int64_t now = steadyNanos();
            if (busy())
                until = std::max(until, now + window());
            else if (now >= until)
                return false;
            std::this_thread::yield();
        }
    }
}

// A thread works for at most one pool at a time: the pool and its index there.
thread_local const ThreadPool* workerPool = nullptr;
thread_local std::int32_t workerIndex = -1;

// Tasks must not throw. One that does is a fault of the program, which ends here with the
// exception's message instead of in std::terminate without it.
void runTask(ThreadPoolTask* task, ThreadPoolWorkerThread* worker) noexcept
{
    auto fatal = [](const String& message) {
        StringBuilder text("Illegal state: an exception escaped a worker pool task: ");
        text << message;
        BASE_FATAL(text.toString());
    };
    try {
        task->run(worker);
    } catch (const Exception& e) {
        fatal(e.getMessage());
    } catch (const AssertionFailedException& e) {
        fatal(e.getReport());
    } catch (const std::exception& e) {
        fatal(String::fromUtf8(e.what()));
    } catch (...) {
        fatal(String("an exception of unknown type"));
    }
}

} // namespace

// The task ring: many producers, many consumers. The indices run freely and are masked only to
// pick a slot. A producer claims a slot by moving the write index and then stores its pointer.
// Every slot claimed is woken exactly once (wokenIndex follows the write index), and a worker only
// looks at the ring with a wake in hand, so the slots woken so far are never fewer than the
// workers looking: a consumer claims the next slot by moving the read index, with no compare, no
// retry and no look at the producers' line, and waits for the pointer to arrive.
//
// A slot holds its pointer with the parity of its lap round the ring in bit 0 (1 on even laps, so
// that the zeroed slots of the start match no lap). A consumer waits for its lap's mark and
// leaves the slot as it found it: with fewer than ringCapacity tasks in the ring, the slot then
// holds either the previous lap's pointer or its own. Not clearing the slot keeps the consumers
// from handing its cache line back and forth for every task.
struct ThreadPool::State
{
    alignas(64) std::atomic<std::uintptr_t> slots[ringCapacity] = {};
    alignas(64) std::atomic<std::uint32_t> writeIndex{0};
    std::atomic<std::uint32_t> wokenIndex{0};
    // A read index that producers have seen, never ahead of the real one: the ring has room while
    // the write index is less than a lap ahead of it, and the workers' line is read only when it
    // is not.
    std::atomic<std::uint32_t> readIndexSeen{0};
    alignas(64) std::atomic<ThreadPoolTask*> broadcastTask{nullptr};
    std::atomic<std::int32_t> priorityLevel{Thread::normalPriorityLevel};
    // Whether an idle worker looks for the next wake before it sleeps (awaitWake).
    std::atomic<bool> lookBeforeSleep{false};
    // The batch a device's next cycle is expected to bring (expectBatchAt): its steady-clock time
    // and how long before and after it a worker looks for it; 0, none expected.
    std::atomic<std::int64_t> expectedBatchAt{0};
    std::atomic<std::int64_t> expectedLead{0};

    // Touched by the controlling thread only.
    ThreadPoolWorkerThread* workers[maxWorkers] = {};
    std::int32_t liveWorkerCount = 0;

    // What every worker touches for every task, in one cache line: it finishes a task (pending
    // count), takes a wake and claims a slot (read index) in a row, so the line moves between
    // processors once per task rather than three times. The semaphores are futex-based rather than
    // Semaphore: a wake of n workers is one system call, not n.
    struct alignas(64) WorkerLine
    {
        platform::LightSemaphore work; // one count per wake of a worker
        std::atomic<std::uint32_t> readIndex{0};
        std::atomic<std::int32_t> pendingCount{0};
    } workerLine;

    // Released when a batch's pending count reaches 0.
    alignas(64) platform::LightSemaphore allFinished;
    // One count per worker that has run the broadcast task, and one more when it has been released.
    alignas(64) platform::LightSemaphore broadcastDone;
    // Lets the workers that ran the broadcast task go on.
    alignas(64) platform::LightSemaphore broadcastRelease;
};

ThreadPool::ThreadPool() : state_(std::make_unique<State>()) {}

ThreadPool::~ThreadPool()
{
    setWorkerCount(0);
}

// The task of the next slot; the caller holds a wake, so a producer has claimed that slot.
ThreadPoolTask* ThreadPool::takeTask() noexcept
{
    const std::uint32_t read = state_->workerLine.readIndex.fetch_add(1, std::memory_order_acq_rel);
    // The producer that claimed this slot may not have stored its pointer yet.
    const std::atomic<std::uintptr_t>& slot = state_->slots[read & ringMask];
    const std::uintptr_t mark = lapMark(read);
    std::uintptr_t value;
    for (std::uint32_t round = 0;; ++round) {
        value = slot.load(std::memory_order_acquire);
        if ((value & 1) == mark && value > 1)
            break;
        platform::pauseWhileWaiting(round);
    }
    return reinterpret_cast<ThreadPoolTask*>(value & ~std::uintptr_t{1});
}

void ThreadPool::setWorkerCount(std::int32_t count)
{
    State& s = *state_;
    // The table has 64 places; the engine asks for one worker per processor.
    count = std::clamp(count, 0, maxWorkers);
    s.workerLine.pendingCount.store(0, std::memory_order_relaxed);
    s.wokenIndex.store(s.writeIndex.load(std::memory_order_relaxed), std::memory_order_relaxed);

    const std::int32_t current = s.liveWorkerCount;
    if (count > current) {
        for (std::int32_t number = 1; number <= count - current; ++number) {
            StringBuilder name("Worker ");
            name.appendInt(number);
            const std::int32_t position = s.liveWorkerCount;
            auto worker = std::make_unique<ThreadPoolWorkerThread>(
                *this, name.toString().toUtf8(), s.priorityLevel.load(std::memory_order_relaxed), position);
            // A worker whose thread the system refuses is not counted (a broadcast would wait for
            // it): the pool runs with fewer workers, and the callers' slice threads do the work.
            if (!worker->tryStart())
                continue;
            s.workers[position] = worker.release();
            ++s.liveWorkerCount;
        }
    } else if (count < current) {
        for (std::int32_t position = count; position < current; ++position)
            s.workers[position]->stopRunning();
        runOnAllWorkers(new ShutDownThreadsSelectively);
        for (std::int32_t position = count; position < current; ++position) {
            ThreadPoolWorkerThread* worker = s.workers[position];
            worker->join();
            s.workers[position] = nullptr;
            --s.liveWorkerCount;
            delete worker;
        }
    }
    s.lookBeforeSleep.store(s.liveWorkerCount < processorCount(), std::memory_order_relaxed);
}

std::int32_t ThreadPool::workerCount() const noexcept
{
    return state_->liveWorkerCount;
}

ThreadPoolWorkerThread* ThreadPool::worker(std::int32_t position) const noexcept
{
    return position >= 0 && position < state_->liveWorkerCount ? state_->workers[position] : nullptr;
}

void ThreadPool::runOnAllWorkers(ThreadPoolTask* task)
{
    State& s = *state_;
    if (task && s.liveWorkerCount > 0) {
        s.broadcastTask.store(task, std::memory_order_release);
        s.workerLine.work.release(s.liveWorkerCount);
        for (std::int32_t i = 0; i < s.liveWorkerCount; ++i)
            s.broadcastDone.acquire();
        // Cleared before the release, so a released worker never sees it again.
        s.broadcastTask.store(nullptr, std::memory_order_release);
        s.broadcastRelease.release(s.liveWorkerCount);
        // Wait until every worker has taken its release: a release count left over for a slow
        // worker would otherwise let another worker through the next broadcast twice.
        for (std::int32_t i = 0; i < s.liveWorkerCount; ++i)
            s.broadcastDone.acquire();
    }
    delete task;
}

void ThreadPool::setPriorityLevel(std::int32_t level) noexcept
{
    state_->priorityLevel.store(level, std::memory_order_relaxed);
}

std::int32_t ThreadPool::priorityLevel() const noexcept
{
    return state_->priorityLevel.load(std::memory_order_relaxed);
}

void ThreadPool::beginBatch(std::int32_t count) noexcept
{
    State& s = *state_;
    // Published to the workers by the ring and the semaphore that hand them the batch's tasks.
    s.workerLine.pendingCount.store(count, std::memory_order_relaxed);
}

bool ThreadPool::enqueue(ThreadPoolTask* task) noexcept
{
    State& s = *state_;
    // A slot is free again once a worker has claimed the task of its previous lap: with a full
    // ring, the next store would overwrite a task that no worker has claimed, which then never
    // runs and never finishes its batch.
    // The write index this producer holds may be stale: while it was held, other producers may
    // have filled slots and workers claimed them, so the read index can be ahead of it. The
    // distances are therefore signed; a stale index then finds room, and the exchange below fails
    // and retries with the current one.
    auto unclaimed = [](std::uint32_t write, std::uint32_t read) {
        return static_cast<std::int32_t>(write - read);
    };
    std::uint32_t write = s.writeIndex.load(std::memory_order_relaxed);
    do {
        if (unclaimed(write, s.readIndexSeen.load(std::memory_order_relaxed)) >= ringCapacity) {
            const std::uint32_t read = s.workerLine.readIndex.load(std::memory_order_relaxed);
            s.readIndexSeen.store(read, std::memory_order_relaxed);
            if (unclaimed(write, read) >= ringCapacity) {
                assert(!"more than 16384 tasks in the worker pool's ring");
                return false;
            }
        }
    } while (!s.writeIndex.compare_exchange_weak(write, write + 1, std::memory_order_relaxed));
    s.slots[write & ringMask].store(reinterpret_cast<std::uintptr_t>(task) | lapMark(write),
                                    std::memory_order_release);
    return true;
}

void ThreadPool::wakeWorkers() noexcept
{
    State& s = *state_;
    // Wakes every slot claimed up to now and not woken before, this caller's among them. Another
    // producer may still be storing into one of them; the worker that takes it waits for that.
    const std::uint32_t write = s.writeIndex.load(std::memory_order_acquire);
    std::uint32_t woken = s.wokenIndex.load(std::memory_order_relaxed);
    // The indices run freely, so they are compared by their difference.
    while (static_cast<std::int32_t>(write - woken) > 0) {
        if (s.wokenIndex.compare_exchange_weak(woken, write, std::memory_order_acq_rel,
                                               std::memory_order_relaxed)) {
            s.workerLine.work.release(static_cast<std::int32_t>(write - woken));
            return;
        }
    }
}

void ThreadPool::tasksFinished(std::int32_t count) noexcept
{
    State& s = *state_;
    // acq_rel: the last decrement sees the work of every earlier one and hands it to the waiter.
    if (s.workerLine.pendingCount.fetch_sub(count, std::memory_order_acq_rel) == count)
        s.allFinished.release();
}

void ThreadPool::waitForBatch()
{
    state_->allFinished.acquire();
}

void ThreadPool::workUntilBatchFinished() noexcept
{
    State& s = *state_;
    // The caller takes wakes as the workers do, so the ring's accounting holds: every task it
    // takes was woken, and a wake it takes is one worker fewer woken for nothing. Broadcasts never
    // run during a batch, so every wake here is for a task.
    constexpr std::uint32_t spinRounds = 4096;
    for (std::uint32_t round = 0; round < spinRounds; ++round) {
        if (s.workerLine.work.tryAcquire()) {
            ThreadPoolTask* task = takeTask();
            runTask(task, nullptr);
            delete task;
            taskFinished();
            round = 0;
        } else if (s.workerLine.pendingCount.load(std::memory_order_acquire) == 0) {
            break;
        } else {
            platform::pauseWhileWaiting(round);
        }
    }
    // The count of the last taskFinished; released already, or about to be.
    s.allFinished.acquire();
}

std::int32_t ThreadPool::currentWorkerIndex() noexcept
{
    return workerIndex;
}

const ThreadPool* ThreadPool::currentPool() noexcept
{
    return workerPool;
}

void ThreadPool::setCurrentWorker(const ThreadPool* pool, std::int32_t index) noexcept
{
    workerPool = pool;
    workerIndex = index;
}

ThreadPool::WorkerScope::WorkerScope(const ThreadPool& pool, std::int32_t index) noexcept
    : previousPool_(workerPool), previous_(workerIndex)
{
    setCurrentWorker(&pool, index);
}

ThreadPool::WorkerScope::~WorkerScope()
{
    setCurrentWorker(previousPool_, previous_);
}

void ThreadPool::expectBatchAt(std::int64_t steadyNanos, std::int64_t leadNanos) noexcept
{
    state_->expectedLead.store(leadNanos, std::memory_order_relaxed);
    state_->expectedBatchAt.store(steadyNanos, std::memory_order_release);
}

void ThreadPool::awaitWake() noexcept
{
    State& s = *state_;
    platform::LightSemaphore& work = s.workerLine.work;
    // A worker without a processor of its own never looks: it would take one from a worker with work.
    if (!s.lookBeforeSleep.load(std::memory_order_relaxed)) {
        work.acquire();
        return;
    }
    // Looks on while a batch runs: its next level comes as soon as the current one's last entry
    // ends, which a sleeping worker would hear of a wake later. Without a device's cycles (an
    // offline render) it looks on for idleSpin after the batch ends too, for the next slice's
    // batch; a device's next cycle has a time of its own, waited for below.
    auto never = [] { return false; };
    auto none = [] { return std::int64_t{0}; };
    if (lookForWake(
            work, steadyNanos() + idleSpin.count(),
            [&] { return s.workerLine.pendingCount.load(std::memory_order_relaxed) > 0; },
            [&] { return s.expectedBatchAt.load(std::memory_order_relaxed) == 0 ? idleSpin.count() : 0; }))
        return;
    for (;;) {
        const std::int64_t at = s.expectedBatchAt.load(std::memory_order_acquire);
        const std::int64_t lead = s.expectedLead.load(std::memory_order_relaxed);
        const std::int64_t now = steadyNanos();
        if (at == 0 || now >= at + lead) {
            work.acquire();
            return;
        }
        // A batch is expected: sleep until shortly before it, then look for it until shortly
        // after. A batch that comes earlier wakes the worker as ever; the expected time read again
        // after the look tells whether a later cycle has moved it on.
        if (now < at - lead && work.acquireUntil(at - lead))
            return;
        if (lookForWake(work, at + lead, never, none))
            return;
        if (s.expectedBatchAt.load(std::memory_order_acquire) == at) {
            work.acquire();
            return;
        }
    }
}

void ThreadPool::workerLoop(ThreadPoolWorkerThread* worker)
{
    State& s = *state_;
    for (;;) {
        awaitWake();
        if (ThreadPoolTask* broadcast = s.broadcastTask.load(std::memory_order_acquire)) {
            runTask(broadcast, worker);
            s.broadcastDone.release();
            s.broadcastRelease.acquire();
            // Read before the worker reports itself past the release: once it has, the controller
            // may already be stopping workers for its next broadcast, which this one must run.
            const bool stay = worker->keepRunning();
            s.broadcastDone.release();
            if (!stay)
                return;
            continue;
        }
        ThreadPoolTask* task = takeTask();
        runTask(task, worker);
        // Deleted before the batch can end, so nothing of it is left when the executor goes on.
        delete task;
        taskFinished();
    }
}

} // namespace base::core

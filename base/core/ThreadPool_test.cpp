#include "base/core/ThreadPool.h"

#include "base/core/Clock.h"
#include "base/core/Exception.h"
#include "base/core/UpdateThreadPriorityTask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace base::core {
namespace {

class ThreadPoolTest : public ::testing::Test
{
protected:
    // Its destructor stops and joins the workers a test leaves.
    ThreadPool pool;
};

// A task that runs a function and counts its own destruction.
class FunctionTask final : public ThreadPoolTask
{
public:
    template <class Body>
    FunctionTask(Body body, std::atomic<int>* destroyed = nullptr)
        : body_(std::move(body)), destroyed_(destroyed)
    {
    }
    ~FunctionTask() override
    {
        if (destroyed_)
            destroyed_->fetch_add(1);
    }
    void run(ThreadPoolWorkerThread* worker) override { body_(worker); }

private:
    std::function<void(ThreadPoolWorkerThread*)> body_;
    std::atomic<int>* destroyed_;
};

template <class Body> ThreadPoolTask* task(Body body, std::atomic<int>* destroyed = nullptr)
{
    return new FunctionTask(std::move(body), destroyed);
}

// How often each worker index ran a broadcast task.
std::vector<int> broadcastIndices(ThreadPool& pool)
{
    std::vector<std::atomic<int>> seen(ThreadPool::maxWorkers);
    std::atomic<int> wrongWorker{0};
    pool.runOnAllWorkers(task([&](ThreadPoolWorkerThread* worker) {
        const int index = ThreadPool::currentWorkerIndex();
        if (!worker || worker->getIndex() != index || index < 0 || index >= ThreadPool::maxWorkers)
            wrongWorker.fetch_add(1);
        else
            seen[static_cast<std::size_t>(index)].fetch_add(1);
    }));
    EXPECT_EQ(wrongWorker.load(), 0);
    std::vector<int> counts;
    for (int i = 0; i < pool.workerCount(); ++i)
        counts.push_back(seen[static_cast<std::size_t>(i)].load());
    for (int i = pool.workerCount(); i < ThreadPool::maxWorkers; ++i)
        EXPECT_EQ(seen[static_cast<std::size_t>(i)].load(), 0) << "index " << i;
    return counts;
}

TEST_F(ThreadPoolTest, GrowingNamesWorkersAnewAndShrinkingStopsTheLastOnes)
{
    pool.setWorkerCount(4);
    pool.setWorkerCount(6);
    ASSERT_EQ(pool.workerCount(), 6);
    const char* names[] = {"Worker 1", "Worker 2", "Worker 3", "Worker 4", "Worker 1", "Worker 2"};
    std::vector<ThreadPoolWorkerThread*> before;
    for (int i = 0; i < 6; ++i) {
        ThreadPoolWorkerThread* worker = pool.worker(i);
        ASSERT_NE(worker, nullptr);
        EXPECT_EQ(worker->getName(), names[i]);
        EXPECT_EQ(worker->getIndex(), i);
        EXPECT_EQ(worker->getState(), Thread::stateStarted);
        before.push_back(worker);
    }
    EXPECT_EQ(broadcastIndices(pool), std::vector<int>(6, 1));

    pool.setWorkerCount(4);
    ASSERT_EQ(pool.workerCount(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(pool.worker(i), before[static_cast<std::size_t>(i)]);
    EXPECT_EQ(pool.worker(4), nullptr);
    EXPECT_EQ(broadcastIndices(pool), std::vector<int>(4, 1));

    pool.setWorkerCount(4); // same count: nothing changes
    EXPECT_EQ(pool.worker(3), before[3]);
}

TEST_F(ThreadPoolTest, WorkerCountIsClampedToTheTable)
{
    pool.setWorkerCount(ThreadPool::maxWorkers + 36);
    EXPECT_EQ(pool.workerCount(), ThreadPool::maxWorkers);
    EXPECT_EQ(broadcastIndices(pool), std::vector<int>(ThreadPool::maxWorkers, 1));
    pool.setWorkerCount(-3);
    EXPECT_EQ(pool.workerCount(), 0);
}

TEST_F(ThreadPoolTest, BroadcastWithoutWorkersDeletesTheTaskUnrun)
{
    std::atomic<int> ran{0};
    std::atomic<int> destroyed{0};
    pool.runOnAllWorkers(task([&](ThreadPoolWorkerThread*) { ran.fetch_add(1); }, &destroyed));
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(destroyed.load(), 1);
    pool.runOnAllWorkers(nullptr);

    pool.setWorkerCount(3);
    pool.runOnAllWorkers(nullptr); // nothing to run: returns at once
    pool.runOnAllWorkers(task([&](ThreadPoolWorkerThread*) { ran.fetch_add(1); }, &destroyed));
    EXPECT_EQ(ran.load(), 3);
    EXPECT_EQ(destroyed.load(), 2);
}

TEST_F(ThreadPoolTest, WorkerIndexIsMinusOneOffThePool)
{
    EXPECT_EQ(ThreadPool::currentWorkerIndex(), -1);
    std::thread other([] { EXPECT_EQ(ThreadPool::currentWorkerIndex(), -1); });
    other.join();
}

// Workers flush denormal inputs and results to zero and round to nearest, whatever the thread that
// created them had set.
TEST_F(ThreadPoolTest, WorkersComputeWithFlushToZeroAndRoundToNearest)
{
    const int savedRounding = std::fegetround();
    std::fesetround(FE_TOWARDZERO);
    pool.setWorkerCount(3);
    std::fesetround(savedRounding);

    struct Result
    {
        float denormalTimesOne, tinyProduct, oneThird;
    };
    std::vector<Result> results(3);
    pool.runOnAllWorkers(task([&](ThreadPoolWorkerThread* worker) {
        volatile float denormal = 1e-40f, one = 1.0f, tiny = 1e-30f, small = 1e-10f, three = 3.0f;
        results[static_cast<std::size_t>(worker->getIndex())] = {denormal * one, tiny * small, one / three};
    }));
    const float nearestThird = 1.0f / 3.0f; // rounded to nearest by the compiler
    for (const Result& r : results) {
        EXPECT_EQ(r.denormalTimesOne, 0.0f);
        EXPECT_EQ(r.tinyProduct, 0.0f);
        EXPECT_EQ(std::memcmp(&r.oneThird, &nearestThird, sizeof(float)), 0);
    }
    // The controlling thread's own mode is untouched.
    volatile float denormal = 1e-40f, one = 1.0f;
    EXPECT_NE(denormal * one, 0.0f);
}

TEST_F(ThreadPoolTest, ABatchOfOneTaskReleasesTheWaiterOnce)
{
    pool.setWorkerCount(2);
    for (int round = 0; round < 100; ++round) {
        std::atomic<int> ran{0};
        std::atomic<int> destroyed{0};
        pool.beginBatch(1);
        EXPECT_TRUE(pool.enqueue(task([&](ThreadPoolWorkerThread*) { ran.fetch_add(1); }, &destroyed)));
        pool.wakeWorkers();
        pool.waitForBatch();
        EXPECT_EQ(ran.load(), 1);
        EXPECT_EQ(destroyed.load(), 1); // deleted before the batch ends
    }
}

// The ring holds 16384 tasks that no worker has taken; one more is refused and stays the caller's,
// and the batch of those that were taken still ends.
TEST_F(ThreadPoolTest, AFullRingRefusesTheNextTask)
{
#ifndef NDEBUG
    GTEST_SKIP() << "debug builds assert on a full ring";
#endif
    pool.setWorkerCount(2);
    std::atomic<int> ran{0};
    pool.beginBatch(ThreadPool::ringCapacity);
    // No wake yet: the workers take nothing and the ring fills up.
    for (int i = 0; i < ThreadPool::ringCapacity; ++i)
        ASSERT_TRUE(pool.enqueue(task([&](ThreadPoolWorkerThread*) { ran.fetch_add(1); })));
    std::atomic<int> destroyed{0};
    std::unique_ptr<ThreadPoolTask> refused(
        task([&](ThreadPoolWorkerThread*) { ran.fetch_add(1000000); }, &destroyed));
    EXPECT_FALSE(pool.enqueue(refused.get()));
    pool.wakeWorkers();
    pool.waitForBatch();
    EXPECT_EQ(ran.load(), ThreadPool::ringCapacity);
    EXPECT_EQ(destroyed.load(), 0);
}

// An exception that escapes a task ends the process, and says what it was first.
TEST_F(ThreadPoolTest, ATaskThatThrowsEndsTheProcessWithItsMessage)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            pool.setWorkerCount(1);
            pool.beginBatch(1);
            if (pool.enqueue(task([](ThreadPoolWorkerThread*) { throw IOException("the disk is on fire"); })))
                pool.wakeWorkers();
            pool.waitForBatch();
        },
        "exception escaped a worker pool task: the disk is on fire");
}

// A processing graph of 1024 components run through the pool as the engine's executor does: the
// components without predecessors are enqueued; a finished component counts down its successors,
// enqueues all that became ready but one and runs that one itself.
class Graph
{
public:
    static constexpr int size = 1024;

    Graph(ThreadPool& pool, std::uint32_t seed)
        : pool_(pool), successors_(size), predecessorCount_(size, 0), remaining_(size), stamps_(size),
          runs_(size)
    {
        std::mt19937 random(seed);
        for (int node = 1; node < size; ++node) {
            const int lowest = node > 48 ? node - 48 : 0;
            std::set<int> predecessors;
            const int count = static_cast<int>(random() % 4); // 0 to 3: some nodes are roots
            for (int i = 0; i < count; ++i)
                predecessors.insert(lowest +
                                    static_cast<int>(random() % static_cast<unsigned>(node - lowest)));
            for (int p : predecessors) {
                successors_[static_cast<std::size_t>(p)].push_back(node);
                ++predecessorCount_[static_cast<std::size_t>(node)];
            }
        }
        for (int node = 0; node < size; ++node)
            if (predecessorCount_[static_cast<std::size_t>(node)] == 0)
                roots_.push_back(node);
    }

    // One batch; returns the number of faults seen.
    int runBatch()
    {
        for (int node = 0; node < size; ++node) {
            const auto n = static_cast<std::size_t>(node);
            remaining_[n].store(predecessorCount_[n], std::memory_order_relaxed);
            stamps_[n].store(0, std::memory_order_relaxed);
            runs_[n].store(0, std::memory_order_relaxed);
        }
        clock_.store(0, std::memory_order_relaxed);
        wrongWorker_.store(0, std::memory_order_relaxed);
        workers_ = pool_.workerCount(); // published to the workers with the tasks

        pool_.beginBatch(size);
        for (int root : roots_)
            EXPECT_TRUE(pool_.enqueue(new ComponentTask(*this, root)));
        pool_.wakeWorkers();
        pool_.waitForBatch();

        int faults = wrongWorker_.load(std::memory_order_relaxed);
        for (int node = 0; node < size; ++node) {
            const auto n = static_cast<std::size_t>(node);
            if (runs_[n].load(std::memory_order_relaxed) != 1)
                ++faults;
            for (int s : successors_[n])
                if (stamps_[n].load(std::memory_order_relaxed) >=
                    stamps_[static_cast<std::size_t>(s)].load(std::memory_order_relaxed))
                    ++faults;
        }
        return faults;
    }

    std::size_t rootCount() const { return roots_.size(); }

private:
    class ComponentTask final : public ThreadPoolTask
    {
    public:
        ComponentTask(Graph& graph, int node) : graph_(graph), node_(node) {}
        void run(ThreadPoolWorkerThread* worker) override
        {
            bool ownComponent = true;
            for (int node = node_; node >= 0; ownComponent = false) {
                graph_.process(node, worker);
                int kept = -1;
                for (int s : graph_.successors_[static_cast<std::size_t>(node)]) {
                    if (graph_.remaining_[static_cast<std::size_t>(s)].fetch_sub(
                            1, std::memory_order_acq_rel) != 1)
                        continue;
                    if (kept < 0)
                        kept = s;
                    else
                        EXPECT_TRUE(graph_.pool_.enqueue(new ComponentTask(graph_, s)));
                }
                graph_.pool_.wakeWorkers();
                // The worker loop counts the component this task was made for; this task counts
                // the ones it ran itself.
                if (!ownComponent)
                    graph_.pool_.taskFinished();
                node = kept;
            }
        }

    private:
        Graph& graph_;
        int node_;
    };

    void process(int node, ThreadPoolWorkerThread* worker)
    {
        const auto n = static_cast<std::size_t>(node);
        runs_[n].fetch_add(1, std::memory_order_relaxed);
        stamps_[n].store(clock_.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        const int index = ThreadPool::currentWorkerIndex();
        if (!worker || &worker->pool() != &pool_ || index != worker->getIndex() || index < 0 ||
            index >= workers_)
            wrongWorker_.fetch_add(1, std::memory_order_relaxed);
    }

    ThreadPool& pool_;
    std::vector<std::vector<int>> successors_;
    std::vector<int> predecessorCount_;
    std::vector<int> roots_;
    std::vector<std::atomic<int>> remaining_;
    std::vector<std::atomic<std::uint32_t>> stamps_;
    std::vector<std::atomic<int>> runs_;
    std::atomic<std::uint32_t> clock_{0};
    std::atomic<int> wrongWorker_{0};
    int workers_ = 0;
};

// Iterations of the graph test: 100,000 with TENVOL_SLOW=1 (as scripts/test runs the slow tests),
// else 2,000 so that the sanitizer builds stay quick; TENVOL_POOL_GRAPH_ITERATIONS overrides both.
int graphIterations()
{
    if (const char* text = std::getenv("TENVOL_POOL_GRAPH_ITERATIONS"); text && std::atoi(text) > 0)
        return std::atoi(text);
    const char* slow = std::getenv("TENVOL_SLOW");
    return slow && std::string(slow) == "1" ? 100000 : 2000;
}

// Between batches the pool is resized and broadcast to, as the engine's start and stop do; every
// batch must still run each component once and after all its predecessors.
TEST_F(ThreadPoolTest, GraphRunsInDependencyOrderAcrossResizesAndBroadcasts)
{
    Graph graph(pool, 20261213);
    ASSERT_GT(graph.rootCount(), 1u);
    std::mt19937 random(7);
    const int iterations = graphIterations();
    pool.setWorkerCount(4);
    int faultyBatches = 0;
    for (int iteration = 0; iteration < iterations; ++iteration) {
        if (graph.runBatch() != 0 && ++faultyBatches > 10)
            break;
        switch (random() % 64) {
        case 0:
            pool.setWorkerCount(1 + static_cast<int>(random() % 8));
            break;
        case 1:
            pool.setPriorityLevel(Thread::normalPriorityLevel);
            pool.runOnAllWorkers(new UpdateThreadPriorityTask);
            break;
        case 2:
            if (std::vector<int> counts = broadcastIndices(pool);
                counts != std::vector<int>(counts.size(), 1))
                ++faultyBatches;
            break;
        default:
            break;
        }
    }
    EXPECT_EQ(faultyBatches, 0);
}

// Pools share nothing: batches of two pools run at once from two threads, each on its own workers
// (whose indices count from 0 in each pool), and neither's counters finish the other's batch.
TEST_F(ThreadPoolTest, TwoPoolsRunTheirBatchesAtOnce)
{
    ThreadPool other;
    pool.setWorkerCount(3);
    other.setWorkerCount(2);
    Graph first(pool, 20261216);
    Graph second(other, 16122026);
    const int iterations = std::max(1, graphIterations() / 10);
    int secondFaults = 0;
    std::thread thread([&] {
        for (int i = 0; i < iterations; ++i)
            secondFaults += second.runBatch();
    });
    int firstFaults = 0;
    for (int i = 0; i < iterations; ++i)
        firstFaults += first.runBatch();
    thread.join();
    EXPECT_EQ(firstFaults, 0);
    EXPECT_EQ(secondFaults, 0);
    EXPECT_EQ(broadcastIndices(pool), std::vector<int>(3, 1));
    EXPECT_EQ(broadcastIndices(other), std::vector<int>(2, 1));
}

std::int64_t processCpuNanos()
{
    timespec cpu{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    return std::int64_t(cpu.tv_sec) * 1000000000 + cpu.tv_nsec;
}

// A batch that a device's cycle is expected to bring: the workers wake before it, and when none
// comes they sleep again instead of looking on. Read on the process's processor time, which a
// looking worker uses up and a sleeping one does not, however loaded the machine.
TEST_F(ThreadPoolTest, WorkersWokenForABatchThatDoesNotComeSleepAgain)
{
    pool.setWorkerCount(3);
    constexpr std::int64_t ms = 1000000;
    pool.expectBatchAt(steadyNanos() + 20 * ms, 5 * ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    const std::int64_t before = processCpuNanos();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Three workers looking on would use 600 ms.
    EXPECT_LT(processCpuNanos() - before, 60 * ms);

    // A cycle moves the expected time on; a batch after it still finds its workers.
    pool.expectBatchAt(steadyNanos() + 5 * ms, 2 * ms);
    std::atomic<int> ran{0};
    pool.beginBatch(3);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(pool.enqueue(task([&](ThreadPoolWorkerThread*) { ran.fetch_add(1); })));
    pool.wakeWorkers();
    pool.waitForBatch();
    EXPECT_EQ(ran.load(), 3);
}

// Batches that come while the workers sleep towards the expected time, while they look for it,
// and after they gave up and sleep again, each run whole; so does a batch that comes as the
// expectation is withdrawn.
TEST_F(ThreadPoolTest, BatchesRunWheneverTheyComeAgainstTheExpectedTime)
{
    pool.setWorkerCount(3);
    constexpr std::int64_t ms = 1000000;
    Graph graph(pool, 20261216);
    struct Case
    {
        const char* name;
        std::int64_t expectedIn; // from now
        std::int64_t lead;
        std::int64_t batchIn;
    };
    const Case cases[] = {
        {"long before the workers wake", 50 * ms, 2 * ms, 0},
        {"while they look", 5 * ms, 20 * ms, 2 * ms},
        {"after they gave up", 2 * ms, 2 * ms, 30 * ms},
        {"none expected", 0, 0, 0},
    };
    for (const Case& c : cases) {
        for (int cycle = 0; cycle < 5; ++cycle) {
            pool.expectBatchAt(c.expectedIn == 0 ? 0 : steadyNanos() + c.expectedIn, c.lead);
            std::this_thread::sleep_for(std::chrono::nanoseconds(c.batchIn));
            EXPECT_EQ(graph.runBatch(), 0) << c.name;
        }
    }
    pool.expectBatchAt(0, 0);
}

} // namespace
} // namespace base::core

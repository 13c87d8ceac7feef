#include "engine/core/runtime/ParallelComponentExecutor.h"
#include "engine/core/runtime/WorkerPool.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/core/graph/RunOrder.h"
#include "engine/core/testsupport/AllocationTrap.h"

#include "base/core/ThreadPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace engine {
namespace {

using base::core::ThreadPool;

// A component whose output mixes its id, the slice and its predecessors' outputs: run before a
// predecessor in a slice, it reads the predecessor's output of the slice before and differs.
class Cell : public Processable
{
public:
    explicit Cell(int id) : id(id) {}

    const Outport* getOutport(std::int32_t) override { return nullptr; }
    void connectInport(std::int32_t, const Outport*) override {}
    void applyAttribute(std::int32_t, Arguments*) override {}
    ProcessFunction getProcessFunction() override { return ProcessFunction::of<&Cell::process>(this); }

    void process(const BlockContext& context)
    {
        std::uint64_t value = static_cast<std::uint64_t>(id) * 0x9E3779B97F4A7C15ull + context.sliceCounter;
        for (Cell* dependency : dependencies)
            value = (value ^ dependency->output) * 0xBF58476D1CE4E5B9ull;
        // Some work, much more for every fifth component, so that a component started too early
        // finishes before its predecessor.
        const int rounds = id % 5 == 0 ? 20000 : 50;
        for (int i = 0; i < rounds; ++i)
            value = value * 6364136223846793005ull + 1442695040888963407ull;
        output = value;
        ++runs;
        worker = ThreadPool::currentWorkerIndex();
    }

    int id;
    std::vector<Cell*> dependencies;
    std::uint64_t output = 0;
    std::int64_t runs = 0;
    std::int32_t worker = -2;
};

struct Graph
{
    std::vector<std::unique_ptr<Cell>> cells;

    Cell& add(std::vector<int> dependencies = {})
    {
        cells.push_back(std::make_unique<Cell>(static_cast<int>(cells.size())));
        for (int d : dependencies)
            cells.back()->dependencies.push_back(cells[static_cast<std::size_t>(d)].get());
        cells.back()->attach(nullptr); // caches the process function
        return *cells.back();
    }
    // The cells in list order, each after its dependencies, as a flattening node prepares it.
    std::unique_ptr<RunOrder> order() const
    {
        auto order = std::make_unique<RunOrder>();
        for (const auto& cell : cells)
            order->add(cell.get());
        for (std::size_t i = 0; i < cells.size(); ++i) {
            for (Cell* dependency : cells[i]->dependencies)
                order->addDependency(static_cast<std::int32_t>(i), dependency->id);
        }
        order->finish();
        return order;
    }
    std::vector<std::uint64_t> outputs() const
    {
        std::vector<std::uint64_t> values;
        for (const auto& cell : cells)
            values.push_back(cell->output);
        return values;
    }
};

Graph chain(int length)
{
    Graph graph;
    graph.add();
    for (int i = 1; i < length; ++i)
        graph.add({i - 1});
    return graph;
}

Graph diamond()
{
    Graph graph;
    graph.add();
    graph.add({0});
    graph.add({0});
    graph.add({1, 2});
    return graph;
}

Graph wide(int width)
{
    Graph graph;
    for (int i = 0; i < width; ++i)
        graph.add();
    return graph;
}

// Tracks feeding more buses each than a thread sums counts for at once, one bus going on in a
// chain, and a master fed by them all: the counts of an entry that waits for many are summed per
// thread and handed on late, which must not let any bus start before its last track ends.
Graph fanIn()
{
    Graph graph;
    std::vector<int> tracks;
    for (int track = 0; track < 64; ++track) {
        graph.add();
        tracks.push_back(track);
    }
    std::vector<int> master = tracks;
    for (int bus = 0; bus < 20; ++bus) {
        graph.add(tracks);
        master.push_back(static_cast<int>(graph.cells.size()) - 1);
    }
    graph.add({64});
    graph.add({static_cast<int>(graph.cells.size()) - 1});
    master.push_back(static_cast<int>(graph.cells.size()) - 1);
    graph.add(master);
    return graph;
}

// Tracks feeding groups feeding a master, each track a short chain, some sends across: the shape
// of a document's flattened list. Every dependency points back in the list.
Graph layered()
{
    Graph graph;
    std::mt19937 random(7);
    std::vector<int> groupInputs[4];
    for (int track = 0; track < 48; ++track) {
        const int first = static_cast<int>(graph.cells.size());
        graph.add();
        graph.add({first});
        std::vector<int> last{first + 1};
        if (track > 0 && random() % 4 == 0)
            last.push_back(static_cast<int>(random() % static_cast<unsigned>(first))); // a send
        graph.add(last);
        groupInputs[track % 4].push_back(first + 2);
    }
    std::vector<int> groups;
    for (auto& inputs : groupInputs) {
        graph.add(inputs);
        groups.push_back(static_cast<int>(graph.cells.size()) - 1);
    }
    graph.add(groups);
    return graph;
}

// The outputs of `slices` slices run serially in list order.
std::vector<std::uint64_t> serialResult(Graph& graph, std::int64_t slices)
{
    BlockContext context;
    for (std::int64_t slice = 0; slice < slices; ++slice) {
        context.sliceCounter = slice;
        for (auto& cell : graph.cells)
            cell->process(context);
    }
    return graph.outputs();
}

// Runs the graph's order for `slices` slices as a flattening node does: on the executor, serially
// when it declines. Returns how many slices ran in parallel.
std::int64_t runSlices(ParallelComponentExecutor& executor, const RunOrder& order, std::int64_t slices)
{
    BlockContext context;
    std::int64_t parallel = 0;
    for (std::int64_t slice = 0; slice < slices; ++slice) {
        context.sliceCounter = slice;
        if (executor.tryRun(order, context))
            ++parallel;
        else
            order.runSerially(context);
    }
    return parallel;
}

std::int64_t runSlices(ParallelComponentExecutor& executor, Graph& graph, std::int64_t slices)
{
    return runSlices(executor, *graph.order(), slices);
}

// An executor that runs every order it can on the workers, whatever the order's size: these tests
// are about the parallel run itself.
std::unique_ptr<ParallelComponentExecutor> alwaysSpreading(WorkerPool& pool)
{
    return std::make_unique<ParallelComponentExecutor>(pool, ParallelComponentExecutor::Spreading::always);
}

class ExecutorTest : public testing::TestWithParam<std::int32_t>
{
protected:
    void SetUp() override { pool.threads().setWorkerCount(GetParam()); }

    // Stops its workers when the test ends, after the executor has gone.
    WorkerPool pool;
    std::unique_ptr<ParallelComponentExecutor> executor = alwaysSpreading(pool);
};

INSTANTIATE_TEST_SUITE_P(Workers, ExecutorTest, testing::Values(2, 4),
                         [](const auto& info) { return std::to_string(info.param) + "Workers"; });

struct ShapeCase
{
    const char* name;
    Graph (*make)();
};

TEST_P(ExecutorTest, EveryShapeGivesTheSerialResultWithoutAllocating)
{
    const ShapeCase shapes[] = {
        {"chain", [] { return chain(64); }},
        {"diamond", diamond},
        {"wide", [] { return wide(256); }},
        {"layered", layered},
        {"fan-in", fanIn},
    };
    constexpr std::int64_t slices = 50;
    for (const ShapeCase& shape : shapes) {
        SCOPED_TRACE(shape.name);
        Graph serial = shape.make();
        Graph parallel = shape.make();
        const std::unique_ptr<RunOrder> order = parallel.order();
        runSlices(*executor, *order, 1); // the first slice may warm up what it likes
        engine::testsupport::AllocationTrap trap;
        EXPECT_EQ(runSlices(*executor, *order, slices), slices);
        EXPECT_EQ(trap.allocations(), 0) << trap.report();
        EXPECT_EQ(parallel.outputs(), serialResult(serial, slices));
        for (const auto& cell : parallel.cells)
            ASSERT_EQ(cell->runs, slices + 1);
    }
}

// Choosing per slice between the serial and the parallel way (both measured, then probed in turn)
// changes no output and allocates nothing, the probes included.
TEST_P(ExecutorTest, ChoosingTheFasterWayKeepsTheSerialResultWithoutAllocating)
{
    WorkerPool choosingPool;
    choosingPool.threads().setWorkerCount(GetParam());
    auto choosing = std::make_unique<ParallelComponentExecutor>(choosingPool);
    Graph graph = layered();
    Graph serial = layered();
    const std::unique_ptr<RunOrder> order = graph.order();
    constexpr std::int64_t slices = 3 * SpreadChoice::firstProbeInterval;
    runSlices(*choosing, *order, 2); // one serial and one parallel slice: both ways warmed up
    engine::testsupport::AllocationTrap trap;
    EXPECT_EQ(runSlices(*choosing, *order, slices - 2), slices - 2) << "never declined";
    EXPECT_EQ(trap.allocations(), 0) << trap.report();
    EXPECT_EQ(graph.outputs(), serialResult(serial, slices - 2));
    EXPECT_GT(choosing->spreadChoice().serialNs(), 0);
    EXPECT_GT(choosing->spreadChoice().parallelNs(), 0);
    choosing.reset();
}

// Only the chain's head is queued; the thread that takes it (a worker, or the audio thread while
// it waits) runs the rest inline.
TEST_P(ExecutorTest, AChainStaysOnOneThread)
{
    Graph line = chain(16);
    runSlices(*executor, line, 1);
    for (const auto& cell : line.cells)
        EXPECT_EQ(cell->worker, line.cells[0]->worker);
}

// No hang where no parallel order exists or the table would overflow: a cycle and an overlong list
// are declined and run serially in list order.
TEST_P(ExecutorTest, WhatCannotRunInParallelRunsSerially)
{
    Graph cycle = chain(3);
    cycle.cells[0]->dependencies.push_back(cycle.cells[2].get());
    Graph cycleSerial = chain(3);
    cycleSerial.cells[0]->dependencies.push_back(cycleSerial.cells[2].get());
    EXPECT_EQ(runSlices(*executor, cycle, 5), 0);
    EXPECT_EQ(cycle.outputs(), serialResult(cycleSerial, 5));
    EXPECT_EQ(cycle.cells[0]->worker, -1) << "ran on the calling thread";

    Graph overlong = chain(ComponentExecutor::capacity + 3);
    Graph overlongSerial = chain(ComponentExecutor::capacity + 3);
    EXPECT_EQ(runSlices(*executor, overlong, 2), 0);
    EXPECT_EQ(overlong.outputs(), serialResult(overlongSerial, 2));
}

// A closed gate skips what it covers, in a parallel run as in a serial one; a dependant of a skipped
// entry still runs.
TEST_P(ExecutorTest, AClosedGateSkipsWhatItCovers)
{
    Graph graph = chain(4);
    Cell module(-1);
    module.attach(nullptr);
    RunOrder order;
    order.add(graph.cells[0].get());
    const std::int32_t gate = order.openGate(&module);
    order.add(graph.cells[1].get());
    order.add(graph.cells[2].get());
    order.closeGate(gate);
    order.add(graph.cells[3].get());
    order.addDependency(2, 0);
    order.addDependency(3, 2);
    order.addDependency(4, 3);
    order.finish();

    EXPECT_EQ(runSlices(*executor, order, 1), 1);
    module.setDisabled(true);
    module.refreshProcessFunction(nullptr);
    EXPECT_EQ(runSlices(*executor, order, 1), 1);
    BlockContext context;
    order.runSerially(context);
    std::vector<std::int64_t> runs;
    for (const auto& cell : graph.cells)
        runs.push_back(cell->runs);
    EXPECT_EQ(runs, (std::vector<std::int64_t>{3, 1, 1, 3}));
}

// Of two executors on one worker pool, one runs on it at a time; the other's caller runs serially
// meanwhile, and both give the serial result.
TEST_P(ExecutorTest, TwoExecutorsShareThePool)
{
    auto second = alwaysSpreading(pool);
    Graph a = layered();
    Graph b = layered();
    Graph serial = layered();
    std::atomic<std::int64_t> parallelB{0};
    std::thread other([&] { parallelB = runSlices(*second, b, 40); });
    const std::int64_t parallelA = runSlices(*executor, a, 40);
    other.join();
    const auto expected = serialResult(serial, 40);
    EXPECT_EQ(a.outputs(), expected);
    EXPECT_EQ(b.outputs(), expected);
    EXPECT_GT(parallelA + parallelB, 0);
}

// A dependency later in the list is honoured: the dependant waits for it.
TEST_P(ExecutorTest, ADependencyLaterInTheListRunsFirst)
{
    Graph graph = wide(3);
    graph.cells[0]->dependencies.push_back(graph.cells[2].get());
    runSlices(*executor, graph, 1);
    Graph expected = wide(3);
    expected.cells[0]->dependencies.push_back(expected.cells[2].get());
    BlockContext context;
    expected.cells[2]->process(context);
    expected.cells[0]->process(context);
    EXPECT_EQ(graph.cells[0]->output, expected.cells[0]->output);
}

// A component that waits (at most 20 s) until `meeting` components (itself among them, unless it
// only waits) have started, and notes which worker ran it.
class Rendezvous : public Processable
{
public:
    explicit Rendezvous(std::atomic<int>& started, int meeting = 2, bool waitsOnly = false)
        : started_(started), meeting_(meeting), waitsOnly_(waitsOnly)
    {
    }
    const Outport* getOutport(std::int32_t) override { return nullptr; }
    void connectInport(std::int32_t, const Outport*) override {}
    void applyAttribute(std::int32_t, Arguments*) override {}
    ProcessFunction getProcessFunction() override { return ProcessFunction::of<&Rendezvous::process>(this); }
    void process(const BlockContext&)
    {
        if (!waitsOnly_)
            started_.fetch_add(1);
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (started_.load() < meeting_ && std::chrono::steady_clock::now() < bound)
            std::this_thread::yield();
        met = started_.load() >= meeting_;
        worker = ThreadPool::currentWorkerIndex();
    }
    bool met = false;
    std::int32_t worker = -2;

private:
    std::atomic<int>& started_;
    const int meeting_;
    const bool waitsOnly_;
};

// The entries ready at the start of a run are dealt out the same way every slice. Held in their
// first entry until every thread has started one, the threads each run their own: entry k on the
// thread of share k (the calling thread share 0, worker w share w + 1), slice after slice. Every
// thread has a worker index of its own: the calling thread's is the one after the workers'.
TEST_P(ExecutorTest, EachThreadRunsItsOwnShareEverySlice)
{
    const int threads = GetParam() + 1;
    std::atomic<int> started{0};
    std::vector<std::unique_ptr<Rendezvous>> entries;
    RunOrder order;
    for (int k = 0; k < threads; ++k) {
        entries.push_back(std::make_unique<Rendezvous>(started, threads));
        entries.back()->attach(nullptr);
        order.add(entries.back().get());
    }
    order.finish();
    BlockContext context;
    for (int slice = 0; slice < 3; ++slice) {
        SCOPED_TRACE(slice);
        started = 0;
        ASSERT_TRUE(executor->tryRun(order, context));
        for (int k = 0; k < threads; ++k) {
            EXPECT_TRUE(entries[std::size_t(k)]->met);
            EXPECT_EQ(entries[std::size_t(k)]->worker, k == 0 ? GetParam() : k - 1) << "entry " << k;
        }
    }
    EXPECT_EQ(ThreadPool::currentWorkerIndex(), -1) << "the calling thread's index after the run";
}

// A thread's share does not wait for it: while a worker is held in its first entry (or has not
// woken yet), its later entries are run by the threads that have finished their own (entry 1, the
// first worker's first, waits until entry 1 + threads, the first worker's second, has run).
TEST_P(ExecutorTest, AnotherThreadRunsTheShareOfAThreadThatIsHeld)
{
    const int threads = GetParam() + 1;
    std::atomic<int> ran{0};
    Graph plain = wide(2 * threads);
    Rendezvous held(ran, 1, true), second(ran, 0);
    held.attach(nullptr);
    second.attach(nullptr);
    RunOrder order;
    for (int k = 0; k < 2 * threads; ++k) {
        if (k == 1)
            order.add(&held);
        else if (k == 1 + threads)
            order.add(&second);
        else
            order.add(plain.cells[std::size_t(k)].get());
    }
    order.finish();
    BlockContext context;
    ASSERT_TRUE(executor->tryRun(order, context));
    EXPECT_TRUE(held.met) << "entry " << 1 + threads << " waited for its owner";
}

// Two components that each wait for the other to have started can only finish when two threads
// run them at once: with one worker, the audio thread must take one from the ring while it waits
// for the batch (a thread that only slept on the batch would leave them waiting until the bound).
TEST(ExecutorWithOneWorkerTest, TheWaitingThreadRunsReadyComponentsItself)
{
    WorkerPool pool;
    pool.threads().setWorkerCount(1);
    std::atomic<int> started{0};
    Rendezvous a(started), b(started);
    a.attach(nullptr);
    b.attach(nullptr);
    RunOrder order;
    order.add(&a);
    order.add(&b);
    order.finish();
    auto executor = alwaysSpreading(pool);
    BlockContext context;
    EXPECT_TRUE(executor->tryRun(order, context));
    pool.threads().setWorkerCount(0);
    EXPECT_TRUE(a.met);
    EXPECT_TRUE(b.met);
    EXPECT_EQ(std::min(a.worker, b.worker), 0) << "one ran on the worker";
    EXPECT_EQ(std::max(a.worker, b.worker), 1) << "and one on the calling thread, with an index of its own";
}

TEST(ExecutorWithoutWorkersTest, RunsSeriallyOnTheCallingThread)
{
    WorkerPool pool;
    auto executor = alwaysSpreading(pool);
    Graph graph = diamond();
    Graph serial = diamond();
    EXPECT_EQ(runSlices(*executor, graph, 3), 0);
    EXPECT_EQ(graph.outputs(), serialResult(serial, 3));
    EXPECT_EQ(graph.cells[3]->worker, -1);
}

// Executors on two pools (two engines) share nothing: each holds its own pool for its batch, so two
// components that wait for each other, one in each executor's batch, both finish.
TEST(ExecutorPoolsTest, ExecutorsOnTwoPoolsRunTheirBatchesAtOnce)
{
    WorkerPool poolA, poolB;
    poolA.threads().setWorkerCount(1);
    poolB.threads().setWorkerCount(1);
    std::atomic<int> started{0};
    Rendezvous a(started), b(started);
    a.attach(nullptr);
    b.attach(nullptr);
    RunOrder orderA, orderB;
    orderA.add(&a);
    orderA.finish();
    orderB.add(&b);
    orderB.finish();
    auto executorA = alwaysSpreading(poolA);
    auto executorB = alwaysSpreading(poolB);
    bool ranB = false;
    std::thread other([&] {
        BlockContext context;
        ranB = executorB->tryRun(orderB, context);
    });
    BlockContext context;
    const bool ranA = executorA->tryRun(orderA, context);
    other.join();
    EXPECT_TRUE(ranA);
    EXPECT_TRUE(ranB);
    EXPECT_TRUE(a.met);
    EXPECT_TRUE(b.met);
}

} // namespace
} // namespace engine

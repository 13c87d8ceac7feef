#include "engine/core/runtime/ParallelComponentExecutor.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/core/graph/ModuleNode.h"
#include "engine/core/testsupport/AllocationTrap.h"

#include "base/core/ThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace kvl::core {
namespace {

using base::core::ThreadPool;
using engine::BlockContext;
using engine::ProcessFunction;

// A component whose output mixes its id, the slice and its predecessors' outputs: run before a
// predecessor in a slice, it reads the predecessor's output of the slice before and differs.
class Cell : public ComponentNode
{
public:
    explicit Cell(int id) : ComponentNode(nullptr), id(id) {}

    ProcessFunction getProcessFunction() override { return ProcessFunction::of<&Cell::process>(this); }
    std::span<ComponentNode* const> getDependencies() override { return dependencies; }

    void process(const BlockContext& context)
    {
        std::uint64_t value = static_cast<std::uint64_t>(id) * 0x9E3779B97F4A7C15ull + context.sliceCounter;
        for (ComponentNode* dependency : dependencies)
            value = (value ^ static_cast<Cell*>(dependency)->output) * 0xBF58476D1CE4E5B9ull;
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
    std::vector<ComponentNode*> dependencies;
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

void runSlices(ParallelComponentExecutor& executor, Graph& graph, std::int64_t slices)
{
    BlockContext context;
    for (std::int64_t slice = 0; slice < slices; ++slice) {
        context.sliceCounter = slice;
        for (auto& cell : graph.cells)
            executor.add(cell.get(), &context);
        executor.run();
    }
}

class ExecutorTest : public testing::TestWithParam<std::int32_t>
{
protected:
    void SetUp() override { ThreadPool::setWorkerCount(GetParam()); }
    void TearDown() override { ThreadPool::setWorkerCount(0); }

    std::unique_ptr<ParallelComponentExecutor> executor = std::make_unique<ParallelComponentExecutor>();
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
    };
    constexpr std::int64_t slices = 50;
    for (const ShapeCase& shape : shapes) {
        SCOPED_TRACE(shape.name);
        Graph serial = shape.make();
        Graph parallel = shape.make();
        runSlices(*executor, parallel, 1); // the first slice may warm up what it likes
        engine::testsupport::AllocationTrap trap;
        runSlices(*executor, parallel, slices);
        EXPECT_EQ(trap.allocations(), 0) << trap.report();
        EXPECT_EQ(parallel.outputs(), serialResult(serial, slices));
        for (const auto& cell : parallel.cells)
            ASSERT_EQ(cell->runs, slices + 1);
        EXPECT_EQ(executor->size(), 0);
    }
}

// Only the chain's head is queued; the worker that runs it runs the rest inline. Components
// without dependencies all go to the workers while the audio thread waits.
TEST_P(ExecutorTest, AChainStaysOnOneWorkerAndIndependentComponentsRunOnWorkers)
{
    Graph line = chain(16);
    runSlices(*executor, line, 1);
    for (const auto& cell : line.cells)
        EXPECT_EQ(cell->worker, line.cells[0]->worker);
    EXPECT_GE(line.cells[0]->worker, 0);

    Graph flat = wide(32);
    runSlices(*executor, flat, 1);
    for (const auto& cell : flat.cells)
        EXPECT_GE(cell->worker, 0);
}

// No hang where no parallel order exists or the table would overflow: a predecessor that is not in
// the run counts as done, a cycle and an overlong list run serially in list order.
TEST_P(ExecutorTest, WhatCannotRunInParallelRunsSerially)
{
    Graph outside = chain(3);
    Cell absent(99);
    outside.cells[1]->dependencies.push_back(&absent);
    BlockContext context;
    executor->add(outside.cells[1].get(), &context);
    executor->add(outside.cells[2].get(), &context);
    executor->run();
    EXPECT_EQ(outside.cells[1]->runs, 1);
    EXPECT_EQ(outside.cells[2]->runs, 1);

    Graph cycle = chain(3);
    cycle.cells[0]->dependencies.push_back(cycle.cells[2].get());
    Graph cycleSerial = chain(3);
    cycleSerial.cells[0]->dependencies.push_back(cycleSerial.cells[2].get());
    runSlices(*executor, cycle, 5);
    EXPECT_EQ(cycle.outputs(), serialResult(cycleSerial, 5));
    EXPECT_EQ(cycle.cells[0]->worker, -1) << "ran on the calling thread";

    Graph overlong = chain(ComponentExecutor::capacity + 3);
    Graph overlongSerial = chain(ComponentExecutor::capacity + 3);
    runSlices(*executor, overlong, 2);
    EXPECT_EQ(overlong.outputs(), serialResult(overlongSerial, 2));
    EXPECT_EQ(executor->size(), 0);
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

TEST(ExecutorWithoutWorkersTest, RunsSeriallyOnTheCallingThread)
{
    auto executor = std::make_unique<ParallelComponentExecutor>();
    Graph graph = diamond();
    Graph serial = diamond();
    runSlices(*executor, graph, 3);
    EXPECT_EQ(graph.outputs(), serialResult(serial, 3));
    EXPECT_EQ(graph.cells[3]->worker, -1);
    executor->run(); // an empty table returns at once
}

// A flattening module hands its list to the installed executor.
class FlatteningModule : public ModuleNode
{
public:
    FlatteningModule() : ModuleNode(nullptr)
    {
        syncFromModel();
        attach(nullptr);
    }
    ChildList* childList(std::int32_t i) override { return i == 0 ? &children : nullptr; }
    bool flattens() override { return true; }
    void insertChild(std::int32_t, EngineObjectNode* child, std::int64_t index) override
    {
        children.insert(index, static_cast<ComponentNode*>(child));
    }
    void removeChild(std::int32_t, EngineObjectNode* child, std::int64_t) override
    {
        children.remove(static_cast<ComponentNode*>(child));
    }
    void clearChildren(std::int32_t) override { children.clear(); }

    ChildList children;
};

TEST_P(ExecutorTest, AFlatteningModuleRunsItsListOnTheInstalledExecutor)
{
    FlatteningModule module;
    Graph serial = layered();
    std::vector<Cell*> cells;
    {
        Graph graph = layered();
        for (auto& cell : graph.cells) {
            cells.push_back(cell.get());
            module.childInserted(0, cell.release(), static_cast<std::int64_t>(module.children.size()));
        }
    }
    ComponentExecutor::install(executor.get());
    BlockContext context;
    for (std::int64_t slice = 0; slice < 20; ++slice) {
        context.sliceCounter = slice;
        module.processFunction()(context);
    }
    ComponentExecutor::install(nullptr);
    const std::vector<std::uint64_t> expected = serialResult(serial, 20);
    for (std::size_t i = 0; i < cells.size(); ++i)
        ASSERT_EQ(cells[i]->output, expected[i]) << i;
    EXPECT_GE(cells.back()->worker, 0);
}

} // namespace
} // namespace kvl::core

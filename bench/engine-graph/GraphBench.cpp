// The framework's cost per node and slice: a module running 1, 64 or 1,024 trivial components,
// list by list or through its flattened list, against the same work called through a vector of
// std::function. CPU time per slice; "per_node" is that time divided by the node count.
#include "engine/core/graph/BlockContext.h"
#include "engine/mirror/ModuleNode.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace {

using engine::BlockContext;
using engine::ProcessFunction;
using kvl::mirror::ChildList;
using kvl::mirror::ComponentNode;
using kvl::mirror::EngineObjectNode;
using kvl::mirror::ModuleNode;

// A component whose work is one add.
class TrivialNode final : public ComponentNode
{
public:
    TrivialNode() : ComponentNode(nullptr) {}
    ProcessFunction getProcessFunction() override { return ProcessFunction::of<&TrivialNode::process>(this); }
    void process(const BlockContext& context) { sum += context.frames; }

    std::int64_t sum = 0;
};

// A module of one child list; `groups` > 1 puts the nodes into that many flattening sub-modules.
class BenchModule final : public ModuleNode
{
public:
    explicit BenchModule(bool flattening) : ModuleNode(nullptr), flattening_(flattening) { syncFromModel(); }
    ChildList* childList(std::int32_t i) override { return i == 0 ? &children_ : nullptr; }
    bool flattens() override { return flattening_; }
    void insertChild(std::int32_t, EngineObjectNode* child, std::int64_t index) override
    {
        children_.insert(index, static_cast<ComponentNode*>(child));
    }
    void removeChild(std::int32_t, EngineObjectNode* child, std::int64_t) override
    {
        children_.remove(static_cast<ComponentNode*>(child));
    }
    void clearChildren(std::int32_t) override { children_.clear(); }

    void add(ComponentNode* child)
    {
        const auto index = static_cast<std::int64_t>(children_.size());
        planChildInserted(0, child, index);
        childInserted(0, child, index);
    }

private:
    bool flattening_;
    ChildList children_;
};

BlockContext sliceContext()
{
    BlockContext context;
    context.frames = 128;
    context.sampleRate = 48000;
    return context;
}

void reportPerNode(benchmark::State& state, std::int64_t nodes)
{
    state.counters["per_node"] =
        benchmark::Counter(static_cast<double>(nodes),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// One module running its nodes list by list (the processChildren routine of a module that does not
// flatten).
void moduleInOrder(benchmark::State& state)
{
    const auto nodes = state.range(0);
    BenchModule root(false);
    for (std::int64_t i = 0; i < nodes; ++i)
        root.add(new TrivialNode);
    root.attach(nullptr);
    const BlockContext context = sliceContext();
    for (auto _ : state)
        root.processFunction()(context);
    reportPerNode(state, nodes);
}

// A flattening root whose nodes sit in flattening groups of 32 (one group below 32 nodes): each
// slice runs the run order prepared beforehand, serially.
void moduleFlattened(benchmark::State& state)
{
    const auto nodes = state.range(0);
    BenchModule root(true);
    for (std::int64_t done = 0; done < nodes;) {
        auto* group = new BenchModule(true);
        root.add(group);
        for (int i = 0; i < 32 && done < nodes; ++i, ++done)
            group->add(new TrivialNode);
    }
    root.installRunOrders();
    root.attach(nullptr);
    const BlockContext context = sliceContext();
    for (auto _ : state)
        root.processFunction()(context);
    reportPerNode(state, nodes);
}

// The peer: the same nodes called through a vector of std::function.
void functionVector(benchmark::State& state)
{
    const auto nodes = state.range(0);
    std::vector<std::unique_ptr<TrivialNode>> owned;
    std::vector<std::function<void(const BlockContext&)>> calls;
    for (std::int64_t i = 0; i < nodes; ++i) {
        owned.push_back(std::make_unique<TrivialNode>());
        calls.emplace_back([node = owned.back().get()](const BlockContext& c) { node->process(c); });
    }
    const BlockContext context = sliceContext();
    for (auto _ : state) {
        for (const auto& call : calls)
            call(context);
    }
    reportPerNode(state, nodes);
}

BENCHMARK(moduleInOrder)->Arg(1)->Arg(64)->Arg(1024);
BENCHMARK(moduleFlattened)->Arg(1)->Arg(64)->Arg(1024);
BENCHMARK(functionVector)->Arg(1)->Arg(64)->Arg(1024);

} // namespace

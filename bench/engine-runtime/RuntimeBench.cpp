// The engine runtime's hand-overs between threads.
//
// Rings: items passed from 1 or 4 producer threads to one consumer through the engine's pointer
// ring, against a std::deque under a std::mutex; real time per item. Also one post and one take
// on a single thread, the cost the audio thread pays per command or action.
//
// Executor: one slice of a flattened list of components, run serially on the calling thread or by
// the parallel component executor on 2 or 4 workers; real time per slice and per component, for
// components that do nothing (the executor's own cost) and for components of about a microsecond.
#include "engine/core/graph/BlockContext.h"
#include "engine/core/graph/RunOrder.h"
#include "engine/core/runtime/ParallelComponentExecutor.h"
#include "engine/core/runtime/PointerRing.h"
#include "engine/core/runtime/WorkerPool.h"
#include "engine/mirror/ComponentNode.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <barrier>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using engine::BlockContext;
using engine::ParallelComponentExecutor;
using engine::ProcessFunction;
using kvl::mirror::ComponentNode;

// The engine's ring, as its producers and consumer use it.
struct RingQueue
{
    void push(int* item) { ring.post(item); }
    int* tryPop() { return ring.take(); }

    engine::PointerRing<int> ring;
};

// The peer: an unbounded queue under one mutex.
struct MutexQueue
{
    void push(int* item)
    {
        std::lock_guard lock(mutex);
        items.push_back(item);
    }
    int* tryPop()
    {
        std::lock_guard lock(mutex);
        if (items.empty())
            return nullptr;
        int* item = items.front();
        items.pop_front();
        return item;
    }

    std::mutex mutex;
    std::deque<int*> items;
};

constexpr int itemsPerIteration = 1 << 18;

// Each iteration: the producers post their share of the items, the consumer (the benchmark's
// thread) takes them all. The producers live across iterations and meet the consumer at a barrier.
template <typename Queue> void transfer(benchmark::State& state)
{
    const auto producers = static_cast<int>(state.range(0));
    const int share = itemsPerIteration / producers;
    auto queue = std::make_unique<Queue>();
    std::vector<int> items(itemsPerIteration);
    std::barrier start(producers + 1);
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        threads.emplace_back([&, p] {
            for (;;) {
                start.arrive_and_wait();
                if (stop.load())
                    return;
                for (int i = 0; i < share; ++i)
                    queue->push(&items[static_cast<std::size_t>(p * share + i)]);
            }
        });
    }
    std::int64_t sum = 0;
    for (auto _ : state) {
        start.arrive_and_wait();
        for (int taken = 0; taken < share * producers;) {
            if (int* item = queue->tryPop()) {
                sum += *item;
                ++taken;
            } else {
                std::this_thread::yield();
            }
        }
    }
    stop.store(true);
    start.arrive_and_wait();
    for (std::thread& thread : threads)
        thread.join();
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * share * producers);
    state.counters["per_item"] =
        benchmark::Counter(static_cast<double>(share * producers),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void ringTransfer(benchmark::State& state)
{
    transfer<RingQueue>(state);
}
void mutexDequeTransfer(benchmark::State& state)
{
    transfer<MutexQueue>(state);
}

// One post and one take on one thread, nothing contending.
template <typename Queue> void postAndTake(benchmark::State& state)
{
    auto queue = std::make_unique<Queue>();
    int item = 0;
    for (auto _ : state) {
        queue->push(&item);
        benchmark::DoNotOptimize(queue->tryPop());
    }
}

void ringPostAndTake(benchmark::State& state)
{
    postAndTake<RingQueue>(state);
}
void mutexDequePostAndTake(benchmark::State& state)
{
    postAndTake<MutexQueue>(state);
}

void producerCounts(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgName("producers")->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMicrosecond);
}

BENCHMARK(ringTransfer)->Apply(producerCounts);
BENCHMARK(mutexDequeTransfer)->Apply(producerCounts);
BENCHMARK(ringPostAndTake);
BENCHMARK(mutexDequePostAndTake);

// A component with `rounds` steps of dependent arithmetic (about 3 ns a step).
class WorkNode final : public ComponentNode
{
public:
    explicit WorkNode(int rounds) : ComponentNode(nullptr), rounds_(rounds) { attach(nullptr); }
    ProcessFunction getProcessFunction() override { return ProcessFunction::of<&WorkNode::process>(this); }
    std::span<ComponentNode* const> getDependencies() override { return dependencies; }

    void process(const BlockContext& context)
    {
        std::uint64_t value = static_cast<std::uint64_t>(context.frames);
        for (int i = 0; i < rounds_; ++i)
            value = value * 6364136223846793005ull + 1442695040888963407ull;
        output = value;
    }

    std::vector<ComponentNode*> dependencies;
    std::uint64_t output = 0;

private:
    int rounds_;
};

enum Shape { wide = 0, chain = 1 };

// Arguments: shape, components, work rounds per component, workers (0: serial on the calling
// thread, as a module runs its flattened list without the executor).
void executorSlice(benchmark::State& state)
{
    const auto shape = static_cast<Shape>(state.range(0));
    const auto count = static_cast<int>(state.range(1));
    const auto rounds = static_cast<int>(state.range(2));
    const auto workers = static_cast<std::int32_t>(state.range(3));
    std::vector<std::unique_ptr<WorkNode>> nodes;
    for (int i = 0; i < count; ++i) {
        nodes.push_back(std::make_unique<WorkNode>(rounds));
        if (shape == chain && i > 0)
            nodes.back()->dependencies.push_back(nodes[static_cast<std::size_t>(i - 1)].get());
    }
    BlockContext context;
    context.frames = 128;

    // The order as a flattening module prepares it on the model thread.
    engine::RunOrder order;
    for (const auto& node : nodes)
        order.add(node.get());
    if (shape == chain) {
        for (int i = 1; i < count; ++i)
            order.addDependency(i, i - 1);
    }
    order.finish();

    engine::WorkerPool pool;
    pool.threads().setWorkerCount(workers);
    auto executor = std::make_unique<ParallelComponentExecutor>(pool);
    for (auto _ : state) {
        if (workers == 0 || !executor->tryRun(order, context))
            order.runSerially(context);
    }
    state.counters["per_component"] = benchmark::Counter(
        count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void executorCases(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgNames({"shape", "components", "rounds", "workers"});
    for (int workers : {0, 2, 4}) {
        benchmark->Args({wide, 256, 0, workers});
        benchmark->Args({wide, 256, 300, workers});
        benchmark->Args({chain, 256, 0, workers});
        benchmark->Args({wide, 1024, 0, workers});
    }
    benchmark->UseRealTime()->Unit(benchmark::kMicrosecond);
}

BENCHMARK(executorSlice)->Apply(executorCases);

} // namespace

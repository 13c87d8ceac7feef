// Audio-to-model actions: what the audio thread pays to post one, and the whole trip.
//
// Pooled: the engine's way, EngineCommandQueue::postAction (record and argument list from the
// queue's own pool). Peer: the same action made with new (a ModelAction record and an Arguments,
// each from the process's block pools through their class operator new) and freed with delete,
// through postModelAction. Each posts one float, as a velocity report does.
//
// Post: real time per action posted, on the posting thread; the model thread's run of every 256
// actions is kept out of the timing. Trip: post, run on the model thread and free, per action, on
// one thread.
#include "engine/core/graph/Arguments.h"
#include "engine/core/memory/EngineBlockPool.h"
#include "engine/mirror/EngineCommandQueue.h"
#include "engine/mirror/ModelActionTarget.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

namespace {

using kvl::mirror::EngineCommandQueue;

struct Sink final : kvl::mirror::ModelActionTarget
{
    void handleEngineAction(std::int32_t code, engine::Arguments* arguments) override
    {
        total += code + (arguments ? double(arguments->floatAt(0)) : 0.0);
    }
    bool liesWithin(const ModelActionTarget* component) const override { return component == this; }
    double total = 0;
};

constexpr std::int32_t batch = 256;

bool postPooled(EngineCommandQueue& queue, Sink& sink, float value)
{
    return queue.postAction(&sink, 1, value);
}

bool postNew(EngineCommandQueue& queue, Sink& sink, float value)
{
    return queue.postModelAction(&sink, 1, engine::Arguments::withFloat(value));
}

template <bool (*post)(EngineCommandQueue&, Sink&, float)> void BM_post(benchmark::State& state)
{
    engine::BlockPools pools;
    engine::BlockPools::Binding binding(&pools);
    auto queue = std::make_unique<EngineCommandQueue>();
    Sink sink;
    std::int32_t posted = 0;
    float value = 0.25f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(post(*queue, sink, value));
        value += 1e-6f;
        if (++posted == batch) {
            state.PauseTiming();
            queue->runModelActions();
            posted = 0;
            state.ResumeTiming();
        }
    }
    queue->runModelActions();
    benchmark::DoNotOptimize(sink.total);
    state.SetItemsProcessed(state.iterations());
}

template <bool (*post)(EngineCommandQueue&, Sink&, float)> void BM_trip(benchmark::State& state)
{
    engine::BlockPools pools;
    engine::BlockPools::Binding binding(&pools);
    auto queue = std::make_unique<EngineCommandQueue>();
    Sink sink;
    float value = 0.25f;
    for (auto _ : state) {
        for (std::int32_t i = 0; i < batch; ++i)
            post(*queue, sink, value + float(i) * 1e-6f);
        queue->runModelActions();
    }
    benchmark::DoNotOptimize(sink.total);
    state.SetItemsProcessed(state.iterations() * batch);
}

BENCHMARK(BM_post<postPooled>)->Name("BM_postPooled");
BENCHMARK(BM_post<postNew>)->Name("BM_postNew");
BENCHMARK(BM_trip<postPooled>)->Name("BM_tripPooled");
BENCHMARK(BM_trip<postNew>)->Name("BM_tripNew");

} // namespace

// 1,000 decimal parameters per 32-frame slice, run as a module runs its children: each node's
// cached process function, skipped while it has none. Idle: every parameter has settled, so
// nothing runs. Smoothing: every parameter ramps between 0 and 1 (the targets flip every 128
// slices, outside the timing, before any settles), against the plain -O3 loop of the smoother's
// formula over the same 1,000 x 32 frames. Figures: bench/README.md.

#include "PlainSmoother.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/mirror/atoms/AtomModel.h"
#include "engine/mirror/atoms/ProcessorSet.h"
#include "engine/mirror/parameters/DecimalValueAtomNode.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr std::int32_t parameters = 1000;
constexpr std::int32_t frames = 32;
constexpr std::int32_t flipEvery = 128;

// A monophonic decimal atom without processors.
class Atom final : public kvl::mirror::AtomModel
{
public:
    std::int32_t voiceCount() const override { return 1; }
    bool isPolyphonic() const override { return false; }
    bool wantsProcessors() const override { return false; }
    std::unique_ptr<engine::ProcessorCreationRecord> makeCreationRecord() override
    {
        return std::make_unique<engine::ProcessorCreationRecord>();
    }
    std::unique_ptr<kvl::mirror::ProcessorSet> createProcessors() override { return nullptr; }
};

struct Parameters
{
    Parameters()
    {
        context.frames = frames;
        context.sampleRate = 44100;
        for (std::int32_t i = 0; i < parameters; ++i) {
            kvl::mirror::ValueAtomSetup setup;
            setup.atom = &atom;
            setup.format = {44100, frames};
            nodes.push_back(std::make_unique<kvl::mirror::DecimalValueAtomNode>(
                setup, kvl::mirror::DecimalValueSetup{.value = 0}));
            nodes.back()->syncFromModel();
            nodes.back()->attach(nullptr);
        }
        slice(); // the first values; every node settles and idles
    }
    void slice()
    {
        for (const auto& node : nodes) {
            const engine::ProcessFunction& function = node->processFunction();
            if (!function.isNone())
                function(context);
        }
    }
    void flip(double target)
    {
        for (const auto& node : nodes)
            node->setValue(target, kvl::mirror::ValueSource::application);
    }

    Atom atom;
    engine::BlockContext context;
    std::vector<std::unique_ptr<kvl::mirror::DecimalValueAtomNode>> nodes;
};

void idleParameters(benchmark::State& state)
{
    Parameters p;
    for (auto _ : state) {
        p.slice();
        benchmark::ClobberMemory();
    }
    std::int32_t running = 0;
    for (const auto& node : p.nodes)
        running += node->processFunction().isNone() ? 0 : 1;
    state.counters["running"] = running;
}

void smoothingParameters(benchmark::State& state)
{
    Parameters p;
    std::int64_t slices = 0;
    double target = 1;
    p.flip(target);
    for (auto _ : state) {
        p.slice();
        benchmark::ClobberMemory();
        if (++slices % flipEvery == 0) {
            state.PauseTiming();
            target = 1 - target;
            p.flip(target);
            state.ResumeTiming();
        }
    }
}

} // namespace
namespace {

void plainSmootherLoop(benchmark::State& state)
{
    engine::ParameterSmoother reference;
    reference.setRange(1);
    std::vector<peers::Smoother> smoothers(parameters, {1, 0, reference.coefficient, reference.maximumStep});
    std::vector<float> out(std::size_t(parameters) * frames);
    std::int64_t slices = 0;
    float target = 1;
    for (auto _ : state) {
        peers::smooth(smoothers.data(), parameters, out.data(), frames);
        benchmark::ClobberMemory();
        if (++slices % flipEvery == 0) {
            state.PauseTiming();
            target = 1 - target;
            for (auto& s : smoothers)
                s.target = target;
            state.ResumeTiming();
        }
    }
}

} // namespace

BENCHMARK(idleParameters);
BENCHMARK(smoothingParameters);
BENCHMARK(plainSmootherLoop);

// The VU meter per stereo slice of 32 and 1,024 frames: the node's cached process function, as the
// track, mixer and meter nodes that embed it call it (input resolution, the measurement, the
// ballistics and the record check included; the record is written only in meter-update slices,
// every 15 ms, which the benchmark leaves out). Against the plain -O3 loop of the same sums of
// squares and extremes. Figures: bench/README.md.

#include "PlainLoops.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/mirror/analysis/VuMeterNode.h"

#include "signal/dispatch/FloatMode.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

constexpr std::int32_t blockSize = 1024;

struct Signal
{
    Signal()
    {
        std::mt19937 random(73);
        std::uniform_real_distribution<float> values(-1, 1);
        for (std::int32_t i = 0; i < 2 * blockSize; ++i)
            port.buffer()->data()[i] = values(random);
        port.buffer()->stride = 2;
    }
    engine::AudioOutport port{blockSize, 2};
};

void vuMeter(benchmark::State& state)
{
    const std::uint32_t saved = simd::floatMode();
    simd::setFloatMode(simd::engineFloatMode);
    Signal signal;
    auto* helper = new kvl::mirror::EngineSharedMemoryHelperNode(nullptr, -1, true);
    kvl::mirror::VuMeterNode node(kvl::mirror::AnalysisNodeSetup{.helper = helper}, 2);
    node.attach(nullptr);
    node.connectInport(0, &signal.port);
    engine::BlockContext context;
    context.frames = std::int32_t(state.range(0));
    context.sampleRate = 48000;
    const engine::ProcessFunction function = node.processFunction();
    for (auto _ : state) {
        function(context);
        benchmark::ClobberMemory();
    }
    simd::setFloatMode(saved);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * context.frames);
}

void plain(benchmark::State& state)
{
    const std::uint32_t saved = simd::floatMode();
    simd::setFloatMode(simd::engineFloatMode);
    Signal signal;
    const std::int32_t frames = std::int32_t(state.range(0));
    float squares[2], low[2], high[2];
    for (auto _ : state) {
        peers::stereoSumsAndExtremes(signal.port.buffer()->data(), frames, squares, low, high);
        benchmark::DoNotOptimize(squares);
        benchmark::DoNotOptimize(low);
        benchmark::DoNotOptimize(high);
        benchmark::ClobberMemory();
    }
    simd::setFloatMode(saved);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * frames);
}

BENCHMARK(vuMeter)->Name("VuMeterStereo")->Arg(32)->Arg(1024)->ArgName("frames");
BENCHMARK(plain)->Name("VuMeterStereoPlain")->Arg(32)->Arg(1024)->ArgName("frames");

} // namespace

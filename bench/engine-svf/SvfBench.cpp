// CPU time per slice of the state-variable filter's kernels through the processor's dispatcher at
// a forced processor level: the four-channel kernels by family and step count, every family by
// channel count (1, 2, 4), against a plain four-lane float biquad; the bell's pass-through at
// unity gain against AudiobufferOperations::copy; and of the coefficient routines alone, with
// constant inputs (one value a slice) and with a cutoff moving every frame.
#include "PlainBiquad4.h"
#include "bench/engine-filters/FilterBenchSupport.h"

#include "engine/core/dsp/AudiobufferOperations.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/port/EventOutport.h"
#include "engine/core/processors/svf/SvfCoefficients.h"
#include "engine/core/processors/svf/SvfFilterAtomProcessor.h"

#include "signal/dispatch/SimdDispatch.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace filter_bench;
using engine::AudioOutport;
using engine::BlockContext;
using engine::PortKind;

// A cutoff moving every frame, 200 Hz to about 10 kHz.
struct MovingCutoff : AudioOutport
{
    MovingCutoff() : AudioOutport(maxFrames, 1)
    {
        buffer()->stride = 1;
        for (std::int32_t i = 0; i < maxFrames; ++i)
            buffer()->data()[i] = 200.0f + 10.0f * float(i);
    }
};

// Forces the processor level for a benchmark's run.
struct Level
{
    explicit Level(std::int32_t level) : saved(simdLevel) { simdLevel = level; }
    ~Level() { simdLevel = saved; }
    std::int32_t saved;
};

// Settings of one benchmarked processor.
struct Setup
{
    PortKind kind;
    std::int32_t type, oversampling, nonlinearity, level, frames;
    float gain = 2;
};

// Arguments from `first`: filter type, oversampling, nonlinearity, level, frames.
Setup setupOf(const benchmark::State& state, PortKind kind, std::int32_t first)
{
    return {kind,
            std::int32_t(state.range(first)),
            std::int32_t(state.range(first + 1)),
            std::int32_t(state.range(first + 2)),
            std::int32_t(state.range(first + 3)),
            std::int32_t(state.range(first + 4))};
}

PortKind kindOf(std::int64_t channels)
{
    return channels == 4 ? PortKind::audioQuad : channels == 2 ? PortKind::audioStereo : PortKind::audioMono;
}

// One processor run per slice.
void runSvf(benchmark::State& state, const Setup& setup)
{
    const Level level(setup.level);
    engine::ProcessorCreationRecord record;
    engine::makeCreationRecord(record, nullptr, {setup.kind}, {setup.kind}, 0,
                               {std::int32_t(rate), maxFrames});
    engine::SvfFilterAtomProcessor filter(record, {}, {setup.oversampling, setup.nonlinearity, 0, 0});
    Signal signal(engine::audioChannels(setup.kind));
    Constant cutoff(1200), gain(setup.gain), resonance(0.9f);
    engine::DiscreteParameterOutport type(PortKind::intParameter, 4);
    type.writable<engine::IntEvent>().push({engine::carriedEventTime, setup.type});
    filter.connectInport(0, &signal);
    filter.connectInport(1, &type);
    filter.connectInport(2, &cutoff);
    filter.connectInport(3, &gain);
    filter.connectInport(4, &resonance);
    filter.attach(nullptr);
    const engine::ProcessFunction process = filter.processFunction();
    const BlockContext context = contextOf(setup.frames);
    for (auto _ : state) {
        process(context);
        benchmark::DoNotOptimize(filter.getOutport(0));
    }
    state.SetItemsProcessed(state.iterations() * setup.frames);
}

// Arguments: filter type, oversampling, nonlinearity, level, frames.
void svfQuad(benchmark::State& state)
{
    runSvf(state, setupOf(state, PortKind::audioQuad, 0));
}

// Arguments: channels (1, 2 or 4), then as svfQuad.
void svfChannels(benchmark::State& state)
{
    runSvf(state, setupOf(state, kindOf(state.range(0)), 1));
}

void biquadQuadPlain(benchmark::State& state)
{
    const auto frames = std::int32_t(state.range(0));
    Signal signal(4);
    std::vector<float> out(4 * maxFrames);
    const float coefficients[5] = {-1.8f, 0.82f, 0.005f, 0.01f, 0.005f};
    float memory[8] = {};
    for (auto _ : state) {
        peers::biquadQuad(out.data(), signal.buffer()->data(), coefficients, memory, frames);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

// Arguments: recipe, moving cutoff (0 or 1), frames.
void svfCoefficients(benchmark::State& state)
{
    const auto frames = std::uint32_t(state.range(2));
    Constant cutoff(1200), gain(2), resonance(0.9f);
    MovingCutoff moving;
    engine::svf::CoefficientBuffers buffers(maxFrames);
    const engine::svf::CoefficientInputs inputs{state.range(1) ? moving.buffer() : cutoff.buffer(),
                                                gain.buffer(),
                                                resonance.buffer(),
                                                engine::svf::q,
                                                1,
                                                1 / rate,
                                                frames};
    const auto recipe = engine::svf::Recipe(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine::svf::computeCoefficients(recipe, 1, inputs, buffers.targets()));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

const int initialised = [] {
    simdInit();
    return 0;
}();

void quadArguments(benchmark::internal::Benchmark* b)
{
    using namespace engine::svf;
    const std::int32_t levels[] = {0, 5};
    for (const std::int32_t level : levels) {
        for (std::int32_t n = 1; n <= 4; ++n) {
            b->Args({lowpass12, n, none, level, 256});
            b->Args({lowpass12, n, softLimit, level, 256});
            b->Args({loshelf, n, none, level, 256});
        }
        b->Args({bell, 1, none, level, 256});
        b->Args({bell, 1, softLimit, level, 256});
        for (std::int32_t n = 2; n <= 4; ++n)
            b->Args({lowpass24, n, none, level, 256});
    }
}

// The kernels by channel count and steps at the best level: two-pole plain and soft-limited, bell,
// shelf and four-pole.
void channelArguments(benchmark::internal::Benchmark* b)
{
    using namespace engine::svf;
    for (const std::int32_t c : {1, 2, 4}) {
        for (std::int32_t n = 1; n <= 4; ++n) {
            for (const std::int32_t l : {none, softLimit})
                b->Args({c, lowpass12, n, l, 5, 256});
            b->Args({c, loshelf, n, none, 5, 256});
        }
        b->Args({c, bell, 1, none, 5, 256});
        b->Args({c, bell, 1, softLimit, 5, 256});
        for (std::int32_t n = 2; n <= 4; ++n)
            b->Args({c, lowpass24, n, none, 5, 256});
    }
}

// The bell at a constant gain of 1 (the input copied), against AudiobufferOperations::copy of
// the same buffers. Arguments: channels (1, 2 or 4), frames.
void svfPassThrough(benchmark::State& state)
{
    runSvf(state, {kindOf(state.range(0)), engine::svf::bell, 1, engine::svf::none, 5,
                   std::int32_t(state.range(1)), 1.0f});
}

void copyPeer(benchmark::State& state)
{
    const std::int64_t c = state.range(0);
    const auto frames = std::uint32_t(state.range(1));
    Signal signal{std::int32_t(c)};
    AudioOutport out(maxFrames, std::int32_t(c));
    for (auto _ : state) {
        engine::AudiobufferOperations::copy(out.buffer(), signal.buffer(), frames);
        benchmark::DoNotOptimize(out.buffer()->data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

BENCHMARK(svfQuad)->Apply(quadArguments);
BENCHMARK(svfChannels)->Apply(channelArguments);
BENCHMARK(svfPassThrough)->Args({1, 256})->Args({2, 256})->Args({4, 256});
BENCHMARK(copyPeer)->Args({1, 256})->Args({2, 256})->Args({4, 256});
BENCHMARK(biquadQuadPlain)->Arg(256);
BENCHMARK(svfCoefficients)
    ->Args({0, 0, 256})
    ->Args({1, 0, 256})
    ->Args({3, 0, 256})
    ->Args({4, 0, 256})
    ->Args({0, 1, 256})
    ->Args({1, 1, 256})
    ->Args({3, 1, 256})
    ->Args({4, 1, 256});

} // namespace

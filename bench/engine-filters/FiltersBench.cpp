// CPU time per slice of the stereo IIR against the plain double-precision loop of the same filter,
// and of the analog envelope and the ladder filters on 256-frame slices.
#include "PlainBiquad.h"
#include "bench/engine-filters/FilterBenchSupport.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/port/EventOutport.h"
#include "engine/core/processors/envelopes/AnalogAdsrProcessor.h"
#include "engine/core/processors/filters/BiquadCoeffProcessor.h"
#include "engine/core/processors/filters/IIRProcessor.h"
#include "engine/core/processors/filters/LadderFilterProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace filter_bench;
using engine::AudioOutport;
using engine::BlockContext;
using engine::PortKind;

// The second argument picks the case: 0 keeps the coefficients steady, anything else sends a ramp
// with every slice.
void iirStereo(benchmark::State& state)
{
    const auto frames = static_cast<std::int32_t>(state.range(0));
    engine::IIRProcessor filter(
        recordOf({PortKind::audioStereo, PortKind::biquadParameter, PortKind::boolParameter},
                 {PortKind::audioStereo}));
    Signal signal(2);
    engine::DiscreteParameterOutport coefficients(PortKind::biquadParameter, 4);
    const engine::BiquadCoefficients k =
        engine::BiquadCoeffProcessor::computeCoefficients(1200, 2, 0.9, 4, rate);
    coefficients.writable<engine::BiquadEvent>().push({0, 0, k.a1, k.a2, k.b0, k.b1, k.b2});
    filter.connectInport(0, &signal);
    filter.connectInport(1, &coefficients);
    const engine::ProcessFunction process = filter.getProcessFunction();
    const BlockContext context = contextOf(frames);
    // Runs once untimed so that the initial coefficients are taken in before the event is carried
    // over.
    process(context);
    coefficients.carryLastValue(); // steady coefficients from here on
    const bool ramping = state.range(1) != 0;
    auto& events = coefficients.writable<engine::BiquadEvent>();
    for (auto _ : state) {
        if (ramping) {
            // A new target every slice, ramped over the slice: a modulated filter.
            events.clear();
            // The port is cleared first, so each slice sees exactly one event: a ramp from time 0
            // over all its frames. The target equals the coefficients already set, so the filter's
            // response stays the same while the ramp is still requested every time.
            events.push({0, frames, k.a1, k.a2, k.b0, k.b1, k.b2});
        }
        process(context);
        benchmark::DoNotOptimize(filter.getOutport(0));
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

// Uses the same coefficient arguments and noise as iirStereo, so it is the peer of that
// benchmark's steady rows; the ramped row has no counterpart here.
void iirStereoPlain(benchmark::State& state)
{
    const auto frames = static_cast<std::int32_t>(state.range(0));
    Signal signal(2);
    // Sized for the largest slice, 1024 interleaved stereo frames or 2048 floats, whatever the
    // argument.
    std::vector<float> out(2 * maxFrames);
    const engine::BiquadCoefficients k =
        engine::BiquadCoeffProcessor::computeCoefficients(1200, 2, 0.9, 4, rate);
    const double coefficients[5] = {k.a1, k.a2, k.b0, k.b1, k.b2};
    double memory[4] = {};
    for (auto _ : state) {
        peers::biquadStereo(out.data(), signal.buffer()->data(), coefficients, memory, frames);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

void analogEnvelope(benchmark::State& state)
{
    const auto frames = static_cast<std::int32_t>(state.range(0));
    engine::AnalogAdsrProcessor envelope(
        recordOf({PortKind::boolParameter, PortKind::audioMono, PortKind::audioMono, PortKind::audioMono,
                  PortKind::audioMono},
                 {PortKind::audioMono, PortKind::boolParameter}));
    engine::DiscreteParameterOutport gate(PortKind::boolParameter, 4);
    // The gate is switched on by one event that stays in the port for the whole run, and no event
    // switches it off. The timing therefore covers a held note, from its first slice onward.
    gate.writable<engine::BoolEvent>().push({engine::carriedEventTime, true});
    // Each setting is a buffer marked constant, so none of them varies within a slice.
    Constant attack(0.3f), decay(0.5f), sustain(0.6f), release(0.4f);
    envelope.connectInport(0, &gate);
    envelope.connectInport(1, &attack);
    envelope.connectInport(2, &decay);
    envelope.connectInport(3, &sustain);
    envelope.connectInport(4, &release);
    const engine::ProcessFunction process = envelope.getProcessFunction();
    const BlockContext context = contextOf(frames);
    for (auto _ : state) {
        process(context);
        benchmark::DoNotOptimize(envelope.getOutport(0));
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

// One body serves both ladder types; the second argument chooses a moving cutoff (1) or a constant
// one (0).
template <typename Filter> void ladderStereo(benchmark::State& state)
{
    const auto frames = static_cast<std::int32_t>(state.range(0));
    const bool multimode = std::is_same_v<Filter, engine::MultimodeFilterProcessor>;
    engine::PortKindList inputs{PortKind::audioStereo, PortKind::audioMono, PortKind::audioMono};
    // The multimode filter takes five more mono inputs, one per weight, which makes eight ports;
    // the other type stops at three. This count must match the connecting loop further down.
    for (std::int32_t i = 0; multimode && i < 5; ++i)
        inputs.append(PortKind::audioMono);
    Filter filter(recordOf(inputs, {PortKind::audioStereo}));
    Signal signal(2), cutoff(1);
    // A moving cutoff (coefficients per frame) or a constant one (one set per slice).
    for (std::int32_t i = 0; i < maxFrames; ++i)
        cutoff.buffer()->data()[i] = 60 + 0.01f * float(i);
    if (state.range(1) == 0)
        cutoff.buffer()->makeConstant();
    Constant resonance(0.7f);
    // The filter is connected to raw pointers, so the constants are held through unique_ptr: their
    // addresses stay put when the vector grows, and they live until the benchmark ends.
    std::vector<std::unique_ptr<Constant>> weights;
    filter.connectInport(0, &signal);
    filter.connectInport(1, &cutoff);
    filter.connectInport(2, &resonance);
    for (std::int32_t i = 0; multimode && i < 5; ++i) {
        // Weights 0, 0, 0, 0, 1 go to ports 3 to 7, so only the last one is non-zero.
        weights.push_back(std::make_unique<Constant>(i == 4 ? 1.0f : 0.0f));
        filter.connectInport(3 + i, weights.back().get());
    }
    const engine::ProcessFunction process = filter.getProcessFunction();
    const BlockContext context = contextOf(frames);
    for (auto _ : state) {
        process(context);
        benchmark::DoNotOptimize(filter.getOutport(0));
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

BENCHMARK(iirStereo)->Args({256, 0})->Args({1024, 0})->Args({256, 1});
// No second argument here, since the plain loop has no ramped case.
BENCHMARK(iirStereoPlain)->Arg(256)->Arg(1024);
BENCHMARK(analogEnvelope)->Arg(256);
BENCHMARK(ladderStereo<engine::MoogFilterProcessor>)->Args({256, 1})->Args({256, 0});
BENCHMARK(ladderStereo<engine::MultimodeFilterProcessor>)->Args({256, 1})->Args({256, 0});

} // namespace

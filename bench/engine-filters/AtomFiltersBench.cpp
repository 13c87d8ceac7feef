// CPU time per slice of the filter atoms against plain peers: the IIR per sample (mono and stereo)
// against transposed-direct-form loops, the moving maximum against a monotonic deque, and the
// buffer reader's 16-tap read per frame against a plain dot-product loop.

#include "AtomPeers.h"
#include "PlainBiquad.h"
#include "bench/engine-filters/FilterBenchSupport.h"

#include "engine/core/dsp/InterpolationTables.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/port/EventOutport.h"
#include "engine/core/processors/buffers/BufferAtomProcessors.h"
#include "engine/core/processors/filters/BiquadCoeffProcessor.h"
#include "engine/core/processors/filters/FilterAtomProcessors.h"
#include "engine/core/processors/filters/IIRProcessor.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace filter_bench;
using engine::PortKind;

// Both IIR benchmarks in this file read this one set, so the processor and the plain loop run the
// same filter. It is computed once, before any benchmark starts, and stays outside the timed
// loops.
const engine::BiquadCoefficients coefficients =
    engine::BiquadCoeffProcessor::computeCoefficients(1200, 2, 0.9, 4, rate);

// The IIR processor with steady coefficients, mono (range 1 = 1) or stereo.
void iirAtom(benchmark::State& state)
{
    const auto frames = static_cast<std::int32_t>(state.range(0));
    const PortKind kind = state.range(1) == 1 ? PortKind::audioMono : PortKind::audioStereo;
    // The input and output kinds must agree with the channel count that Signal gets from the same
    // kind. The third input, the bool port, stays unconnected throughout.
    engine::IIRProcessor filter(recordOf({kind, PortKind::biquadParameter, PortKind::boolParameter}, {kind}));
    Signal signal(engine::audioChannels(kind));
    engine::DiscreteParameterOutport events(PortKind::biquadParameter, 4);
    const auto& k = coefficients;
    // One event at time 0 with a ramp of 0 frames, then the coefficients in the order a1, a2, b0,
    // b1, b2.
    events.writable<engine::BiquadEvent>().push({0, 0, k.a1, k.a2, k.b0, k.b1, k.b2});
    filter.connectInport(0, &signal);
    filter.connectInport(1, &events);
    const engine::ProcessFunction process = filter.getProcessFunction();
    const engine::BlockContext context = contextOf(frames);
    // This untimed slice takes in the coefficient event. Only then is the event carried over as
    // the last value, so the timed slices see steady coefficients instead of the same event again.
    process(context);
    events.carryLastValue();
    for (auto _ : state) {
        process(context);
        benchmark::DoNotOptimize(filter.getOutport(0));
    }
    // An item is a frame, not a sample: a stereo slice of 256 frames counts 256 items, so the mono
    // and stereo rates compare frame for frame.
    state.SetItemsProcessed(state.iterations() * frames);
}

void iirPlain(benchmark::State& state)
{
    const auto frames = static_cast<std::int32_t>(state.range(0));
    const bool mono = state.range(1) == 1;
    Signal signal(mono ? 1 : 2);
    std::vector<float> out(2 * maxFrames);
    const auto& k = coefficients;
    // The order is what the peers index by position: 0 and 1 are the feedback terms a1 and a2, 2
    // to 4 the feedforward terms b0 to b2.
    const double c[5] = {k.a1, k.a2, k.b0, k.b1, k.b2};
    // Declared outside the loop so that the filter runs on from slice to slice. Mono uses the
    // first two values, stereo all four.
    double memory[4] = {};
    for (auto _ : state) {
        if (mono)
            peers::biquadMono(out.data(), signal.buffer()->data(), c, memory, frames);
        else
            peers::biquadStereo(out.data(), signal.buffer()->data(), c, memory, frames);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

// The second argument is the window length in samples. At 32 the window fits inside a 256-frame
// slice; at 1000 it spans nearly four slices, so the result depends on history kept between calls.
void movingMaximumAtom(benchmark::State& state)
{
    const auto frames = static_cast<std::int32_t>(state.range(0));
    engine::MovingMaximumFilterAtomProcessor maximum(recordOf({PortKind::audioMono}, {PortKind::audioMono}),
                                                     {},
                                                     engine::WindowSettings{std::int32_t(state.range(1))});
    Signal signal(1);
    maximum.connectInport(0, &signal);
    const engine::ProcessFunction process = maximum.getProcessFunction();
    const engine::BlockContext context = contextOf(frames);
    for (auto _ : state) {
        process(context);
        benchmark::DoNotOptimize(maximum.getOutport(0));
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

void movingMaximumDeque(benchmark::State& state)
{
    const auto frames = static_cast<std::int32_t>(state.range(0));
    // Built once before timing, so the window carries over between iterations as the processor's
    // does.
    peers::DequeMaximum maximum(std::int32_t(state.range(1)));
    Signal signal(1);
    std::vector<float> out(maxFrames);
    for (auto _ : state) {
        maximum.process(out.data(), signal.buffer()->data(), frames);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

// The buffer reader in "fir" mode with a per-frame delay, mono, after its writer has filled the
// buffer.
void firReaderAtom(benchmark::State& state)
{
    engine::buildInterpolationTables();
    const auto frames = static_cast<std::int32_t>(state.range(0));
    auto slot = std::make_shared<engine::CircularBufferSlot>();
    engine::BufferWriterAtomProcessor writer(recordOf({PortKind::audioMono}, {}), {},
                                             engine::BufferWriterSettings{0.5, slot});
    // The writer above is constructed with the slot first; the reader then receives whatever
    // buffer the slot holds at this point, so the two constructions cannot be swapped freely.
    engine::BufferReaderAtomProcessor reader(recordOf({PortKind::audioMono}, {PortKind::audioMono}), {},
                                             engine::BufferReaderSettings{2, slot->buffer});
    Signal signal(1), delay(1);
    // The delay rises by 1e-6 a frame, from 0.05 to about 0.050255 at the last of 256 frames. The
    // buffer is not marked constant, so the reader has to follow a value for each frame.
    for (std::int32_t i = 0; i < maxFrames; ++i)
        delay.buffer()->data()[i] = 0.05f + 1e-6f * float(i);
    writer.connectInport(0, &signal);
    reader.connectInport(0, &delay);
    const engine::BlockContext context = contextOf(frames);
    // 40 slices of 1024 frames write 40960 frames, about 0.85 s at 48 kHz. The timed loop runs
    // only the reader, so the writer's cost stays out of the figure.
    for (std::int32_t s = 0; s < 40; ++s)
        writer.getProcessFunction()(contextOf(maxFrames));
    const engine::ProcessFunction process = reader.getProcessFunction();
    for (auto _ : state) {
        process(context);
        benchmark::DoNotOptimize(reader.getOutport(0));
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

void firReaderPlain(benchmark::State& state)
{
    engine::buildInterpolationTables();
    const auto frames = static_cast<std::int32_t>(state.range(0));
    // The ring length must be a power of two because firRead wraps with a mask. Reads start at
    // 1000 in every iteration; with 256 frames and 16 taps the last index is 1000 + 255 + 15 =
    // 1270, so this run never wraps.
    std::vector<float> ring(32768, 0.25f), out(maxFrames);
    for (auto _ : state) {
        peers::firRead(out.data(), ring.data(), 32768, 1000, engine::sincTable(), frames);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

BENCHMARK(iirAtom)->Args({256, 1})->Args({256, 2});
BENCHMARK(iirPlain)->Args({256, 1})->Args({256, 2});
// Each atom and its peer take identical arguments, so their rows can be compared one to one.
BENCHMARK(movingMaximumAtom)->Args({256, 32})->Args({256, 1000});
BENCHMARK(movingMaximumDeque)->Args({256, 32})->Args({256, 1000});
BENCHMARK(firReaderAtom)->Arg(256);
BENCHMARK(firReaderPlain)->Arg(256);

} // namespace

// CPU time per sample (items are frames) of the oscillator atoms' processors on 512-frame slices
// at 48 kHz: the sine atom (plain and high quality) against a loop of glibc sinf over a float
// phase; the classic oscillator at MIDI 60 with 1 and 16 unison voices; the stereo frequency
// shifter against the two stereo half-band filters it runs, alone on the same data.
#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/port/EventOutport.h"
#include "engine/core/processors/audio/FrequencyShifterAtomProcessor.h"
#include "engine/core/processors/oscillators/SineOscillatorProcessor.h"
#include "engine/core/processors/oscillators/SurgeClassicOscillatorAtomProcessor.h"
#include "engine/core/processors/rates/HalfbandLowpass.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

namespace {

using engine::AudioOutport;
using engine::PortKind;

constexpr std::int32_t frames = 512;
constexpr double rate = 48000;

// Gives the three benchmarked processors one format, 48000 Hz and 512 frames, so the slices that
// context() describes are as long as the processors were created for.
engine::ProcessorCreationRecord recordOf(std::initializer_list<PortKind> inputs,
                                         std::initializer_list<PortKind> outputs)
{
    engine::ProcessorCreationRecord record;
    engine::makeCreationRecord(record, nullptr, engine::PortKindList(inputs), engine::PortKindList(outputs),
                               0, {std::int32_t(rate), frames});
    return record;
}

// The reciprocal is filled in by hand and must stay 1 / sampleRate. Fields not named here keep
// their defaults, so each slice is processed with the same context and time does not advance in
// it.
engine::BlockContext context()
{
    engine::BlockContext c;
    c.frames = frames;
    c.sampleRate = rate;
    c.rateReciprocal = 1 / rate;
    return c;
}

// An input that holds one value. Only one float per channel is written, at the start of the
// buffer, before makeConstant(): Constant(100, 2) writes 100 to data()[0] and data()[1] and leaves
// the other frames unfilled.
struct Constant : AudioOutport
{
    Constant(float value, std::int32_t channels = 1) : AudioOutport(frames, channels)
    {
        for (std::int32_t c = 0; c < channels; ++c)
            buffer()->data()[c] = value;
        buffer()->makeConstant();
    }
};

void SineAtom(benchmark::State& state)
{
    engine::SineOscillatorProcessor sine(recordOf({PortKind::audioMono}, {PortKind::audioMono}), {},
                                         state.range(0) != 0);
    Constant frequency(1000);
    sine.connectInport(0, &frequency);
    sine.attach(nullptr);
    const engine::BlockContext c = context();
    for (auto _ : state) {
        // The process function is fetched again in each iteration, so that small cost is part of
        // the figure. ClobberMemory() makes the compiler assume the output is read, which keeps
        // the writes.
        sine.processFunction()(c);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(SineAtom)->ArgName("highQuality")->Arg(0)->Arg(1);

// The peer: a float phase in cycles, wrapped, through glibc's sinf.
void SinfLoop(benchmark::State& state)
{
    std::vector<float> out(frames);
    float phase = 0;
    // The same 1000 Hz as the sine atom's input: 1000 / 48000 is about 0.0208 cycles a frame, so
    // the phase wraps about every 48 frames. It runs on from slice to slice.
    const float step = float(1000 / rate);
    for (auto _ : state) {
        for (std::int32_t i = 0; i < frames; ++i) {
            out[std::size_t(i)] = sinf(2 * std::numbers::pi_v<float> * phase);
            phase += step;
            // One subtraction is enough because the step is below 1, so the phase cannot pass 2.
            phase -= phase >= 1 ? 1.0f : 0.0f;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(SinfLoop);

void ClassicOscillator(benchmark::State& state)
{
    // Nine inputs: 0 to 6 are mono audio, 7 is the integer voice count and 8 is a trigger, which
    // stays unconnected.
    engine::SurgeClassicOscillatorAtomProcessor osc(
        recordOf({PortKind::audioMono, PortKind::audioMono, PortKind::audioMono, PortKind::audioMono,
                  PortKind::audioMono, PortKind::audioMono, PortKind::audioMono, PortKind::intParameter,
                  PortKind::trigger},
                 {PortKind::audioStereo}));
    Constant pitch(60), shape(0), width1(0.5f), width2(0.5f), sub(0), sync(0), detune(0.2f);
    // The order here is the port order, as the loop connects each entry to the port of its index.
    AudioOutport* inputs[] = {&pitch, &shape, &width1, &width2, &sub, &sync, &detune};
    for (std::int32_t i = 0; i < 7; ++i)
        osc.connectInport(i, inputs[i]);
    engine::DiscreteParameterOutport unison(PortKind::intParameter, 4);
    // One event carries the voice count, 1 or 16. It is pushed before the processor is attached,
    // and the timed loop neither adds to the port nor clears it.
    unison.writable<engine::IntEvent>().push({engine::carriedEventTime, std::int32_t(state.range(0))});
    osc.connectInport(7, &unison);
    osc.attach(nullptr);
    const engine::BlockContext c = context();
    for (auto _ : state) {
        osc.processFunction()(c);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(ClassicOscillator)->ArgName("voices")->Arg(1)->Arg(16);

// Interleaved stereo with the same sample on both sides. 0.13 radians a frame is about 993 Hz at
// 48 kHz. The 512 frames are computed once and fed to every slice.
struct Sine : AudioOutport
{
    Sine() : AudioOutport(frames, 2)
    {
        buffer()->stride = 2;
        for (std::int32_t i = 0; i < frames; ++i)
            buffer()->data()[2 * i] = buffer()->data()[2 * i + 1] = float(std::sin(0.13 * i));
    }
};

void FrequencyShifter(benchmark::State& state)
{
    engine::FrequencyShifterAtomProcessor shifter(
        recordOf({PortKind::audioStereo, PortKind::audioStereo}, {PortKind::audioStereo}));
    Sine signal;
    Constant shift(100, 2);
    shifter.connectInport(0, &signal);
    shifter.connectInport(1, &shift);
    shifter.attach(nullptr);
    const engine::BlockContext c = context();
    for (auto _ : state) {
        shifter.processFunction()(c);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(FrequencyShifter);

// The two stereo half-band filters of the shifter alone; each pass restores its input from a copy
// (a copy of 1024 floats, small beside the filters).
void HalfbandFiltersAlone(benchmark::State& state)
{
    engine::HalfbandLowpass i(frames), q(frames);
    std::vector<float> source(2 * frames), a(2 * frames), b(2 * frames);
    for (std::int32_t k = 0; k < 2 * frames; ++k)
        source[std::size_t(k)] = float(std::sin(0.13 * k));
    for (auto _ : state) {
        // Both targets already hold 1024 floats, so these assignments copy into existing storage
        // and do not allocate.
        a = source;
        b = source;
        i.process(frames, a.data(), 2);
        q.process(frames, b.data(), 2);
        benchmark::ClobberMemory();
    }
    // An item is one stereo frame through both filters, so the time per item compares directly
    // with the shifter's.
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(HalfbandFiltersAlone);

} // namespace

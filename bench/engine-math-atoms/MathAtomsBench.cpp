// The one-input math atoms (exponential, logarithm, sine, tanh) per slice of 32 and 1,024 mono
// frames through their processors' cached process functions, against glibc's scalar functions in
// a plain -O3 loop; and the envelope follower, slew limiter and audio delay (mono) against plain
// loops of the same algorithms (the delay's peer reads linearly, the atom through the 16-tap sinc).
// Everything runs in the engine's floating-point mode, at the vector level simdInit chooses.

#include "PlainLoops.h"

#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/dsp/InterpolationTables.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/processors/math/MathAtomProcessors.h"
#include "engine/core/processors/utility/UtilityAtomProcessors.h"

#include "signal/dispatch/FloatMode.h"
#include "signal/dispatch/SimdDispatch.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace {

using engine::AudioBuffer;
using engine::PortKind;

// Capacity of the ports and the largest slice a case may ask for: the loops index the buffers by
// the frames argument without checking it.
constexpr std::int32_t blockSize = 1024;
constexpr std::int32_t rate = 48000;

// A mono signal of values in lo..hi.
void fill(engine::AudioOutport& port, float lo, float hi)
{
    // The fixed seed gives a processor and its peer identical input whenever both ask for the same
    // range.
    std::mt19937 random(72);
    std::uniform_real_distribution<float> values(lo, hi);
    AudioBuffer* b = port.buffer();
    // Fills the whole block whatever slice is timed, so the port must have been built with at
    // least blockSize frames.
    for (std::int32_t i = 0; i < blockSize; ++i)
        b->data()[i] = values(random);
    b->stride = 1;
}

// Holds the engine's floating-point mode for one scope. The old mode is read before the new one is
// set, and the destructor puts it back, so a case leaves no changed mode to the next one.
struct FloatMode
{
    FloatMode() : saved(simd::floatMode()) { simd::setFloatMode(simd::engineFloatMode); }
    ~FloatMode() { simd::setFloatMode(saved); }
    std::uint32_t saved;
};

// Describes a processor with the given number of mono inputs and one mono output. The count has to
// match the list of ports later handed to run, for example 3 for the follower's signal, attack and
// release.
engine::ProcessorCreationRecord monoRecord(std::int32_t inputs)
{
    engine::PortKindList kinds;
    for (std::int32_t i = 0; i < inputs; ++i)
        kinds.append(PortKind::audioMono);
    engine::ProcessorCreationRecord record;
    engine::makeCreationRecord(record, nullptr, kinds, {PortKind::audioMono}, 0, {rate, blockSize});
    return record;
}

// Runs a processor whose inputs are the given ports.
void run(benchmark::State& state, engine::Processor& p, std::initializer_list<engine::AudioOutport*> inputs)
{
    // Ports are connected by position, so the order of the list decides which inport each one
    // feeds.
    std::int32_t k = 0;
    for (engine::AudioOutport* input : inputs)
        p.connectInport(k++, input);
    // Attaching comes after the last connection and before the process function is fetched; the
    // function is fetched once, so the timed loop holds just the call through it.
    p.attach(nullptr);
    engine::BlockContext context;
    context.frames = std::int32_t(state.range(0));
    context.sampleRate = rate;
    // The 1.0 makes this a floating-point division; 1 / rate in integers would be 0.
    context.rateReciprocal = 1.0 / rate;
    const engine::ProcessFunction function = p.processFunction();
    for (auto _ : state) {
        function(context);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * context.frames);
}

// The input port is declared before the processor and so outlives it, which matters because the
// processor is connected by pointer. The mode is declared earlier still, and is restored after
// both are destroyed.
template <class P> void oneInput(benchmark::State& state, float lo, float hi)
{
    simdInit();
    FloatMode mode;
    engine::AudioOutport in(blockSize, 1);
    fill(in, lo, hi);
    P p(monoRecord(1), {});
    run(state, p, {&in});
}

// The loop is a template argument, so each instance calls one function fixed at compile time.
// Input, slice and item count follow the processor's case, which makes the two rates comparable
// per frame.
template <void (*loop)(float*, const float*, std::int32_t)>
void glibc(benchmark::State& state, float lo, float hi)
{
    FloatMode mode;
    engine::AudioOutport in(blockSize, 1), out(blockSize, 1);
    fill(in, lo, hi);
    const auto frames = std::int32_t(state.range(0));
    for (auto _ : state) {
        loop(out.buffer()->data(), in.buffer()->data(), frames);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * frames);
}

void Exp(benchmark::State& s)
{
    // The range keeps results finite: exp(10) is about 22026, far below the float limit.
    oneInput<engine::ExponentialProcessor>(s, -10, 10);
}
void ExpGlibc(benchmark::State& s)
{
    glibc<peers::expLoop>(s, -10, 10);
}
void Ln(benchmark::State& s)
{
    // The lower bound stays above zero, so the logarithm never meets zero or a negative argument.
    oneInput<engine::LogarithmProcessor>(s, 1e-3f, 1e3f);
}
void LnGlibc(benchmark::State& s)
{
    glibc<peers::logLoop>(s, 1e-3f, 1e3f);
}
void Sin(benchmark::State& s)
{
    // From -10 to 10 spans a little over three periods, so arguments outside -pi..pi are included.
    oneInput<engine::SineProcessor>(s, -10, 10);
}
void SinGlibc(benchmark::State& s)
{
    glibc<peers::sinLoop>(s, -10, 10);
}
void Tanh(benchmark::State& s)
{
    // Covers both the steep middle and the flat ends: tanh(5) is about 0.9999.
    oneInput<engine::TanhProcessor>(s, -5, 5);
}
void TanhGlibc(benchmark::State& s)
{
    glibc<peers::tanhLoop>(s, -5, 5);
}

// A constant-input port of one value.
struct Constant
{
    // Just the first float is written before the buffer is marked constant; the rest of the block
    // is not filled.
    explicit Constant(float v) : port(blockSize, 1)
    {
        port.buffer()->data()[0] = v;
        port.buffer()->makeConstant();
    }
    engine::AudioOutport port;
};

void Follower(benchmark::State& state)
{
    simdInit();
    FloatMode mode;
    engine::AudioOutport in(blockSize, 1);
    fill(in, -1, 1);
    Constant attack(0.01f), release(0.1f);
    engine::EnvelopeFollowerProcessor p(monoRecord(3), {});
    run(state, p, {&in, &attack.port, &release.port});
}

void FollowerPlain(benchmark::State& state)
{
    FloatMode mode;
    engine::AudioOutport in(blockSize, 1), out(blockSize, 1);
    fill(in, -1, 1);
    const auto frames = std::int32_t(state.range(0));
    // The state lives outside the timed loop, so each iteration continues from the last one as if
    // the same slice were played over and over.
    float s = 0;
    // Turns times in seconds into per-frame factors. At 48000, 0.01 s is 480 frames, giving
    // exp(-1/480), about 0.9979; 0.1 s gives exp(-1/4800), about 0.9998. They match the constants
    // in Follower.
    const float a = std::exp(-1.0f / (0.01f * rate)), r = std::exp(-1.0f / (0.1f * rate));
    for (auto _ : state) {
        peers::follower(out.buffer()->data(), in.buffer()->data(), frames, a, r, s);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * frames);
}

void Slew(benchmark::State& state)
{
    FloatMode mode;
    engine::AudioOutport in(blockSize, 1);
    fill(in, -1, 1);
    // A limit per second: the peer divides the same 100 by the rate to get its step per frame.
    Constant limit(100);
    engine::SlewRateProcessor p(monoRecord(2), {});
    run(state, p, {&in, &limit.port});
}

void SlewPlain(benchmark::State& state)
{
    FloatMode mode;
    engine::AudioOutport in(blockSize, 1), out(blockSize, 1);
    fill(in, -1, 1);
    const auto frames = std::int32_t(state.range(0));
    float s = 0;
    for (auto _ : state) {
        // 100 / 48000 is about 0.0021 per frame, small against the jumps of noise in -1..1, so the
        // output is mostly limited.
        peers::slew(out.buffer()->data(), in.buffer()->data(), frames, 100.0f / rate, s);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * frames);
}

void Delay(benchmark::State& state)
{
    // The tables are built before the processor runs and outside the timed loop, so their cost
    // isn't measured.
    engine::buildInterpolationTables();
    FloatMode mode;
    engine::AudioOutport in(blockSize, 1);
    fill(in, -1, 1);
    Constant time(0.01f), mix(0.5f), feedback(0.5f);
    engine::AudioDelayProcessor p(monoRecord(4), {}, engine::AudioDelaySettings{0.1});
    run(state, p, {&in, &time.port, &mix.port, &feedback.port});
}

void DelayPlain(benchmark::State& state)
{
    FloatMode mode;
    engine::AudioOutport in(blockSize, 1), out(blockSize, 1);
    fill(in, -1, 1);
    const auto frames = std::int32_t(state.range(0));
    // The ring starts silent, and its length is a power of two because the peer wraps with a mask.
    // It must also hold the 481 frames of history that a delay of 480.25 reads.
    std::vector<float> ring(8192);
    std::uint32_t write = 0;
    for (auto _ : state) {
        // The quarter frame makes the linear interpolation do real work. Feedback of 0.5 with
        // input within -1..1 keeps the recirculating values within about -2..2, however many
        // iterations run.
        peers::delay(out.buffer()->data(), in.buffer()->data(), frames, ring.data(), 8192, write, 480.25f,
                     0.5f, 0.5f);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * frames);
}

void frames(benchmark::internal::Benchmark* b)
{
    // The larger slice equals blockSize; a bigger argument would run past the ports' buffers.
    b->Arg(32)->Arg(1024)->ArgName("frames");
}

BENCHMARK(Exp)->Apply(frames);
BENCHMARK(ExpGlibc)->Apply(frames);
BENCHMARK(Ln)->Apply(frames);
BENCHMARK(LnGlibc)->Apply(frames);
BENCHMARK(Sin)->Apply(frames);
BENCHMARK(SinGlibc)->Apply(frames);
BENCHMARK(Tanh)->Apply(frames);
BENCHMARK(TanhGlibc)->Apply(frames);
BENCHMARK(Follower)->Apply(frames);
BENCHMARK(FollowerPlain)->Apply(frames);
BENCHMARK(Slew)->Apply(frames);
BENCHMARK(SlewPlain)->Apply(frames);
BENCHMARK(Delay)->Apply(frames);
BENCHMARK(DelayPlain)->Apply(frames);

} // namespace

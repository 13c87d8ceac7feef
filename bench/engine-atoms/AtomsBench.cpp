// Add, Multiply and Divide atoms per slice of 32 and 1,024 frames, mono and stereo, with a signal
// or a constant second input: the processor's cached process function, called the way a
// monophonic atom node at the engine rate calls it (the node hands out its processor's function),
// so one indirect call, the input resolution and the kernel are all counted. Against the plain
// -O3 loop over the same buffers. Everything runs in the engine's floating-point mode, at the
// vector level simdInit chooses. Figures: bench/README.md.

#include "PlainLoops.h"

#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/processors/math/ScalarCapableTwoOpAtomProcessor.h"

#include "signal/dispatch/FloatMode.h"
#include "signal/dispatch/SimdDispatch.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

namespace {

using engine::AudioBuffer;
using engine::PortKind;

constexpr std::int32_t blockSize = 1024;

// Arguments: frames, channels, second input constant (0 or 1).
struct Case
{
    explicit Case(const benchmark::State& state)
        : frames(std::int32_t(state.range(0))), channels(std::int32_t(state.range(1))),
          constant(state.range(2) != 0), a(blockSize, channels), b(blockSize, channels),
          out(blockSize, channels)
    {
        std::mt19937 random(72);
        std::uniform_real_distribution<float> values(0.5f, 2);
        for (AudioBuffer* buffer : {a.buffer(), b.buffer(), out.buffer()}) {
            for (std::int32_t i = 0; i < blockSize * channels; ++i)
                buffer->data()[i] = values(random);
            buffer->stride = channels;
        }
        if (constant)
            b.buffer()->makeConstant();
        context.frames = frames;
    }
    PortKind kind() const { return channels == 1 ? PortKind::audioMono : PortKind::audioStereo; }

    std::int32_t frames;
    std::int32_t channels;
    bool constant;
    engine::AudioOutport a, b, out;
    engine::BlockContext context;
};

void label(benchmark::State& state, const Case& c)
{
    state.SetLabel(std::string(c.channels == 1 ? "mono" : "stereo") +
                   (c.constant ? ", constant" : ", signal"));
    state.SetItemsProcessed(std::int64_t(state.iterations()) * c.frames);
}

template <class P> void atom(benchmark::State& state)
{
    simdInit();
    const std::uint32_t saved = simd::floatMode();
    simd::setFloatMode(simd::engineFloatMode);
    Case c(state);
    engine::ProcessorCreationRecord record;
    engine::makeCreationRecord(record, nullptr, {c.kind(), c.kind()}, {c.kind()}, 0, {44100, blockSize});
    auto processor =
        std::make_unique<P>(record, engine::ProcessorCreationParameters{}, engine::TwoOpSettings{});
    processor->connectInport(0, &c.a);
    processor->connectInport(1, &c.b);
    processor->attach(nullptr);
    const engine::ProcessFunction function = processor->processFunction();
    for (auto _ : state) {
        function(c.context);
        benchmark::ClobberMemory();
    }
    simd::setFloatMode(saved);
    label(state, c);
}

using Peer = void (*)(float*, const float*, const float*, std::int32_t);
using ConstantPeer = void (*)(float*, const float*, const float*, std::int32_t, std::int32_t);

template <Peer signal, ConstantPeer constant> void plain(benchmark::State& state)
{
    const std::uint32_t saved = simd::floatMode();
    simd::setFloatMode(simd::engineFloatMode);
    Case c(state);
    float* o = c.out.buffer()->data();
    const float* a = c.a.buffer()->data();
    const float* b = c.b.buffer()->data();
    for (auto _ : state) {
        if (c.constant)
            constant(o, a, b, c.channels, c.frames);
        else
            signal(o, a, b, c.channels * c.frames);
        benchmark::ClobberMemory();
    }
    simd::setFloatMode(saved);
    label(state, c);
}

void cases(benchmark::internal::Benchmark* b)
{
    for (const std::int64_t frames : {32, 1024}) {
        for (const std::int64_t channels : {1, 2}) {
            for (const std::int64_t constant : {0, 1})
                b->Args({frames, channels, constant});
        }
    }
    b->ArgNames({"frames", "channels", "constant"});
}

BENCHMARK(atom<engine::AddProcessor>)->Name("Add")->Apply(cases);
BENCHMARK(plain<peers::add, peers::addConstant>)->Name("AddPlain")->Apply(cases);
BENCHMARK(atom<engine::MultiplyProcessor>)->Name("Multiply")->Apply(cases);
BENCHMARK(plain<peers::multiply, peers::multiplyConstant>)->Name("MultiplyPlain")->Apply(cases);
BENCHMARK(atom<engine::DivideAtomProcessor>)->Name("Divide")->Apply(cases);
BENCHMARK(plain<peers::divide, peers::divideConstant>)->Name("DividePlain")->Apply(cases);

} // namespace

// CPU time per slice of a delay line (a typical plug-in latency of 100 frames) against memcpy of
// the slice's bytes: the line reads a slice out of its ring and writes the input into it, so its
// floor is two copies of the bytes memcpy moves once.
#include "engine/core/port/AudioOutport.h"
#include "engine/core/processors/delay/DelayLine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

namespace {

constexpr std::int32_t delayFrames = 100;

struct Slice
{
    Slice(std::int32_t frames, std::int32_t channels) : in(frames, channels), out(frames, channels)
    {
        engine::AudioBuffer& b = *in.buffer();
        b.stride = channels;
        for (std::int32_t i = 0; i < frames * channels; ++i)
            b.data()[i] = std::sin(0.01f * float(i));
    }
    engine::AudioOutport in;
    engine::AudioOutport out;
};

void DelayLine(benchmark::State& state)
{
    const auto channels = static_cast<std::int32_t>(state.range(0));
    const auto frames = static_cast<std::int32_t>(state.range(1));
    Slice slice(frames, channels);
    engine::DelayLine line(delayFrames, channels);
    for (auto _ : state) {
        line.process(*slice.in.buffer(), *slice.out.buffer(), frames);
        benchmark::DoNotOptimize(slice.out.buffer()->data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * frames * channels * std::int64_t(sizeof(float)));
}

void Memcpy(benchmark::State& state)
{
    const auto channels = static_cast<std::int32_t>(state.range(0));
    const auto frames = static_cast<std::int32_t>(state.range(1));
    Slice slice(frames, channels);
    const std::size_t bytes = std::size_t(frames) * std::size_t(channels) * sizeof(float);
    for (auto _ : state) {
        std::memcpy(slice.out.buffer()->data(), slice.in.buffer()->data(), bytes);
        benchmark::DoNotOptimize(slice.out.buffer()->data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(bytes));
}

void shapes(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"channels", "frames"});
    for (const int channels : {1, 2})
        for (const int frames : {32, 256, 1024})
            b->Args({channels, frames});
}

BENCHMARK(DelayLine)->Apply(shapes);
BENCHMARK(Memcpy)->Apply(shapes);

} // namespace

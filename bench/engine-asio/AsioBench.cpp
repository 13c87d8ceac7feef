// Output conversion of one driver channel for the hot sample types (16, 17, 18 and 19: 16-, 24- and
// 32-bit little-endian integers and floats), from channel 0 of an interleaved stereo buffer and
// from a mono buffer, against memcpy of the same number of bytes and against the engine's
// device-array kernels converting a mono buffer to one device channel. Figures: bench/README.md.

#include "engine/devices/asio/AsioSampleConverter.h"

#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/dsp/AudiobufferOperations.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using engine::AudioBuffer;
using engine::devices::AsioSampleConverter;
namespace ops = engine::AudiobufferOperations;

// The fixed seed gives every benchmark and every run the same samples for a given size, so
// differences in time don't come from the data.
AudioBuffer::Ptr signal(std::int32_t frames, std::int32_t channels)
{
    AudioBuffer::Ptr b = AudioBuffer::allocate(frames, channels);
    std::mt19937 random(7);
    // About one value in six (0.4 of the 2.4 wide range) lies outside -1 to 1, so the conversions
    // also meet input beyond full scale.
    std::uniform_real_distribution<float> values(-1.2f, 1.2f);
    for (std::int32_t i = 0; i < frames * channels; ++i)
        b->data()[i] = values(random);
    // Samples of one channel lie this many floats apart: 2 when interleaved stereo, 1 when mono.
    b->stride = channels;
    return b;
}

void converter(benchmark::State& state, std::int32_t channels)
{
    const auto type = std::int32_t(state.range(0));
    const auto frames = std::int32_t(state.range(1));
    const AudioBuffer::Ptr source = signal(frames, channels);
    // Eight bytes a frame is more than the widest of the four types needs: 1,024 frames get 8,192
    // bytes and fill at most 4,096.
    std::vector<std::uint8_t> out(std::size_t(frames) * 8);
    for (auto _ : state) {
        AsioSampleConverter::fromFloat(type, *source, 0, out.data(), 0, frames);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Counts frames of the one converted channel, so the stereo and mono rates compare directly.
    state.SetItemsProcessed(state.iterations() * frames);
}

void BM_ConvertStereoChannel(benchmark::State& state)
{
    converter(state, 2);
}

void BM_ConvertMono(benchmark::State& state)
{
    converter(state, 1);
}

void BM_Memcpy(benchmark::State& state)
{
    const auto type = std::int32_t(state.range(0));
    const auto frames = std::int32_t(state.range(1));
    // The size follows the sample type: 256 frames of type 17, at 3 bytes each, copy 768 bytes.
    const std::size_t bytes = std::size_t(frames) * std::size_t(AsioSampleConverter::bytesPerSample(type));
    std::vector<std::uint8_t> in(bytes, 0x5A), out(bytes);
    for (auto _ : state) {
        // Letting the input pointer escape makes the compiler assume the bytes may have changed,
        // so the copy is repeated in each iteration.
        benchmark::DoNotOptimize(in.data());
        std::memcpy(out.data(), in.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

void BM_EngineKernelMono(benchmark::State& state)
{
    const auto type = std::int32_t(state.range(0));
    const auto frames = std::int32_t(state.range(1));
    const AudioBuffer::Ptr source = signal(frames, 1);
    std::vector<std::uint8_t> out(std::size_t(frames) * 8);
    // A map of one entry, pairing channel 0 with channel 0.
    static constexpr std::int32_t identity[1] = {0};
    const auto n = std::uint32_t(frames);
    for (auto _ : state) {
        // The choice of kernel sits inside the timed loop, so its branch is counted once per
        // block.
        switch (type) {
        case 16:
            ops::copyToInt16Interleaved(source.get(), reinterpret_cast<std::int16_t*>(out.data()), n, 1,
                                        identity);
            break;
        case 17:
            ops::copyToInt24Interleaved(source.get(), out.data(), n, 1, identity);
            break;
        case 18:
            ops::copyToInt32Interleaved(source.get(), reinterpret_cast<std::int32_t*>(out.data()), n, 1,
                                        identity);
            break;
        // Among the registered types only 19, the floats, gets here.
        default:
            ops::copyToInterleaved(source.get(), reinterpret_cast<float*>(out.data()), n, 1, identity);
            break;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

// Four types by three lengths make 12 rows per benchmark; the order {type, frames} must match
// range(0) and range(1) above.
void arguments(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"type", "frames"});
    for (const std::int64_t type : {16, 17, 18, 19})
        for (const std::int64_t frames : {32, 256, 1024})
            b->Args({type, frames});
}

BENCHMARK(BM_ConvertStereoChannel)->Apply(arguments);
BENCHMARK(BM_ConvertMono)->Apply(arguments);
BENCHMARK(BM_Memcpy)->Apply(arguments);
BENCHMARK(BM_EngineKernelMono)->Apply(arguments);

} // namespace

// The onset detector.
//
// bank/fft: SubbandFilterBank::process of one 65536-frame block with its previous and next blocks
// (9 forward and 36 inverse transforms of 8192 points, 36 spectrum products). bank/direct: the
// same four bands by a direct 257-tap FIR in float. ours/transforms and fftwf/transforms: the 9
// forward and 36 inverse transforms alone, ours (level 0/1, as the plug-in runs them) and fftwf's
// r2c and c2r. Items are frames of the block.
//
// detector: OnsetDetector::detectOnsets on 65536-frame blocks of 48 kHz mono noise with bursts,
// steps of one block; x_realtime is seconds of audio analysed per second, on one core.
#include "bench/signal-fft/FftBenchSupport.h"
#include "signal/fft/FftReal.h"
#include "vamp-plugins/onset-analyzer/OnsetDetector.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

using engine::SampleBlockBuffer;
using onset_analyzer::OnsetDetector;
using onset_analyzer::SubbandFilterBank;
using Block = base::core::SmartPtr<SampleBlockBuffer>;

constexpr std::int64_t blockFrames = 65536;
constexpr int forwardCount = 9;
constexpr int inverseCount = 36;

Block noiseBlock(unsigned seed)
{
    Block block = SampleBlockBuffer::create(blockFrames, 1, 1);
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    float* samples = block->signal(0);
    for (std::int64_t i = 0; i < blockFrames; ++i) {
        // Bursts of 2000 frames every 12000, over a quiet floor.
        const float gain = (i % 12000) < 2000 ? 1.0f : 0.02f;
        samples[i] = gain * noise(random);
    }
    return block;
}

void bankFft(benchmark::State& state)
{
    SubbandFilterBank bank;
    bank.setup(OnsetDetector::bandEdges, 48000.0f);
    const Block previous = noiseBlock(1), block = noiseBlock(2), next = noiseBlock(3);
    const Block bands = SampleBlockBuffer::create(blockFrames, 1, SubbandFilterBank::bandCount);
    for (auto _ : state) {
        bank.process(*block, *bands, previous.get(), next.get());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * blockFrames);
}

void bankDirect(benchmark::State& state)
{
    SubbandFilterBank bank;
    bank.setup(OnsetDetector::bandEdges, 48000.0f);
    const Block previous = noiseBlock(1), block = noiseBlock(2);
    const Block bands = SampleBlockBuffer::create(blockFrames, 1, SubbandFilterBank::bandCount);
    // The input with its 256 frames of history in front, as the FIR reads it.
    std::vector<float> input(blockFrames + SubbandFilterBank::history);
    std::copy_n(previous->signal(0) + blockFrames - SubbandFilterBank::history, SubbandFilterBank::history,
                input.begin());
    std::copy_n(block->signal(0), blockFrames, input.begin() + SubbandFilterBank::history);
    for (auto _ : state) {
        for (std::int32_t b = 0; b < SubbandFilterBank::bandCount; ++b) {
            // Reversed taps so that the inner loop runs forward over both arrays.
            float taps[SubbandFilterBank::taps];
            const auto kernel = bank.kernel(b);
            std::reverse_copy(kernel.begin(), kernel.end(), taps);
            float* out = bands->signal(b, 0);
            for (std::int64_t t = 0; t < blockFrames; ++t) {
                const float* x = input.data() + t;
                float sum = 0.0f;
                for (std::int32_t m = 0; m < SubbandFilterBank::taps; ++m)
                    sum += taps[m] * x[m];
                out[t] = sum;
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * blockFrames);
}

void oursTransforms(benchmark::State& state)
{
    fft_bench::runOursTransforms(state, SubbandFilterBank::order, forwardCount, inverseCount, blockFrames);
}

void fftwfTransforms(benchmark::State& state)
{
    fft_bench::runFftwfTransforms(state, SubbandFilterBank::order, forwardCount, inverseCount, blockFrames);
}

void detector(benchmark::State& state)
{
    OnsetDetector detector(48000.0f);
    detector.initialise(blockFrames, blockFrames);
    const Block blocks[] = {noiseBlock(1), noiseBlock(2), noiseBlock(3)};
    std::int64_t index = 0;
    for (auto _ : state) {
        const Block& block = blocks[index % 3];
        const auto time = Vamp::RealTime::frame2RealTime(static_cast<long>(index * blockFrames), 48000);
        auto features = detector.detectOnsets(time, blocks[(index + 2) % 3].get(), block.get(),
                                              blocks[(index + 1) % 3].get());
        benchmark::DoNotOptimize(features);
        ++index;
    }
    state.SetItemsProcessed(state.iterations() * blockFrames);
    state.counters["x_realtime"] = benchmark::Counter(
        static_cast<double>(state.iterations() * blockFrames) / 48000.0, benchmark::Counter::kIsRate);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("bank/fft/65536", bankFft);
    benchmark::RegisterBenchmark("bank/direct/65536", bankDirect);
    benchmark::RegisterBenchmark("ours/transforms/9+36x8192", oursTransforms);
    benchmark::RegisterBenchmark("fftwf/transforms/9+36x8192", fftwfTransforms);
    benchmark::RegisterBenchmark("detector/48k", detector);
    return fft_bench::fftBenchMain(argc, argv, [] {
        if (fft_bench::benchmarkSelected("fftwf/transforms/9+36x8192"))
            fft_bench::planFftwf({SubbandFilterBank::order});
    });
}

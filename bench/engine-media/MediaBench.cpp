// The sample streams.
//
// subbands/stereo: SubbandFilterBank::generate of one stereo 65536-frame block with both
// neighbours, as the queue runs it (design, 24 forward and 80 inverse transforms of 8192 points,
// 80 spectrum products); x_realtime is seconds of 48 kHz audio (1.365 s a block) per second.
// ours/transforms and fftwf/transforms: those 24 forward and 80 inverse transforms alone, ours
// and fftwf's r2c and c2r.
//
// read/inside and read/across: SampleStream::readFrames of n frames from a cached block inside
// the read gate, within one block (a pointer, nothing copied) and across a block boundary (copied
// into scratch from both blocks); memcpy/n copies n floats, the peer of the copying read.
#include "bench/signal-fft/FftBenchSupport.h"
#include "engine/core/media/MediaManager.h"
#include "engine/core/media/SamplePrimeLocation.h"
#include "engine/core/media/SubbandFilterBank.h"
#include "signal/fft/FftReal.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using engine::SampleBlockBuffer;
using engine::SampleStream;
using engine::SubbandFilterBank;
using Block = base::core::SmartPtr<SampleBlockBuffer>;

constexpr std::int64_t blockFrames = SubbandFilterBank::blockFrames;
constexpr int forwardCount = 2 * 10 + 4;
constexpr int inverseCount = 2 * 10 * 4;

Block noiseBlock(unsigned seed)
{
    Block block = SampleBlockBuffer::create(blockFrames, 2, 1);
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    for (std::int32_t c = 0; c < 2; ++c)
        for (std::int64_t i = 0; i < blockFrames; ++i)
            block->signal(c)[i] = noise(random);
    return block;
}

void subbandsStereo(benchmark::State& state)
{
    const Block previous = noiseBlock(1), block = noiseBlock(2), next = noiseBlock(3);
    for (auto _ : state) {
        Block bands = SubbandFilterBank::generate(*block, 48000.0f, previous.get(), next.get());
        benchmark::DoNotOptimize(bands->signal(0, 0)[100]);
    }
    state.SetItemsProcessed(state.iterations() * blockFrames);
    state.counters["x_realtime"] =
        benchmark::Counter(double(state.iterations() * blockFrames) / 48000.0, benchmark::Counter::kIsRate);
}

void oursTransforms(benchmark::State& state)
{
    fft_bench::runOursTransforms(state, SubbandFilterBank::order, forwardCount, inverseCount, blockFrames);
}

void fftwfTransforms(benchmark::State& state)
{
    fft_bench::runFftwfTransforms(state, SubbandFilterBank::order, forwardCount, inverseCount, blockFrames);
}

// A stream of two cached stereo blocks of a float file in the temporary folder.
struct CachedStream
{
    CachedStream()
    {
        const std::vector<float> samples(std::size_t(2 * 2 * blockFrames), 0.25f);
        engine::WaveSampleFile file;
        file.setFormat({0, engine::Float32, 2, 48000});
        file.open(base::core::String::fromUtf8(path.c_str()), engine::WaveSampleFile::write);
        file.writeInterleaved(samples.data(), 2 * blockFrames);
        file.close();
        handle = manager.acquireSampleMediaItem(base::core::String::fromUtf8(path.c_str()), 0);
        stream = handle->item->getStream();
        location = new engine::SimpleSamplePrimeLocation;
        location->firstBlock = 0;
        location->lastBlock = 1;
        location->flags = engine::SimpleSamplePrimeLocation::wantsSamples;
        location->setStream(stream);
    }
    ~CachedStream()
    {
        location->release();
        manager.releaseReference(handle);
        std::filesystem::remove(path);
    }

    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("tenvol-media-bench-" + std::to_string(::getpid()) + ".wav");
    engine::MediaManager manager;
    engine::MediaItemReference* handle = nullptr;
    SampleStream* stream = nullptr;
    engine::SimpleSamplePrimeLocation* location = nullptr;
};

void readFrames(benchmark::State& state, bool across)
{
    CachedStream cached;
    const auto frames = std::int32_t(state.range(0));
    auto scratch = std::vector<float>(std::size_t(frames));
    const std::int64_t position = across ? blockFrames - frames / 2 : 1000;
    for (auto _ : state) {
        SampleStream::Reading reading(*cached.stream);
        std::uint8_t underrun = 0;
        const float* got = cached.stream->readFrames(1, position, frames, scratch.data(), &underrun);
        benchmark::DoNotOptimize(got);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

void memcpyFrames(benchmark::State& state)
{
    const auto frames = std::size_t(state.range(0));
    std::vector<float> source(frames, 0.25f), target(frames);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), frames * sizeof(float));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(frames));
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("subbands/stereo/65536", subbandsStereo)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ours/transforms/24+80x8192", oursTransforms)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("fftwf/transforms/24+80x8192", fftwfTransforms)
        ->Unit(benchmark::kMillisecond);
    for (const std::int64_t n : {512, 4096}) {
        benchmark::RegisterBenchmark("read/inside", readFrames, false)->Arg(n);
        benchmark::RegisterBenchmark("read/across", readFrames, true)->Arg(n);
        benchmark::RegisterBenchmark("memcpy", memcpyFrames)->Arg(n);
    }
    return fft_bench::fftBenchMain(argc, argv, [] {
        if (fft_bench::benchmarkSelected("fftwf/transforms/24+80x8192"))
            fft_bench::planFftwf({SubbandFilterBank::order});
    });
}

// Reading and writing WAV files.
//
// readBlock: one block of 65536 stereo 24-bit frames from a file of 16 blocks in the page cache,
// the blocks taken in turn; ours converts into a new zeroed SampleBlockBuffer of two float signals
// (readFrameRange: into one kept buffer), the peer is libsndfile's sf_seek + sf_readf_float into a
// kept interleaved float array. Bytes per second are the file's sample bytes.
//
// Writing: 10 s of stereo at 44.1 kHz in appends of 1024 frames, from open to close (the header
// and the rename included); the peer is fopen, fwrite of the same bytes in the same pieces and
// fclose. Float32 writes the bytes as they stand, PCM24 converts them first.
#include "engine/core/files/WaveSampleFile.h"

#include <benchmark/benchmark.h>

#include <sndfile.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using engine::WaveSampleFile;

constexpr std::int64_t blockFrames = WaveSampleFile::blockFrames;
constexpr std::int64_t fileBlocks = 16;

fs::path benchFile(const char* name)
{
    return fs::temp_directory_path() /
           (std::string("tenvol-files-bench-") + std::to_string(::getpid()) + "-" + name);
}

std::vector<float> signal(std::int64_t samples)
{
    auto s = std::vector<float>(std::size_t(samples));
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = float(std::int32_t((i * 7919u) % 16777216u) - 8388608) * 0x1p-23f;
    return s;
}

// A stereo 24-bit file of fileBlocks blocks, written once.
const fs::path& readFile()
{
    static const fs::path path = [] {
        const fs::path p = benchFile("read.wav");
        WaveSampleFile out;
        out.setFormat({0, engine::PCM24, 2, 44100});
        out.open(base::core::String::fromUtf8(p.c_str()), WaveSampleFile::write);
        const std::vector<float> samples = signal(2 * blockFrames * fileBlocks);
        out.writeInterleaved(samples.data(), blockFrames * fileBlocks);
        out.close();
        std::atexit([] { fs::remove(benchFile("read.wav")); });
        return p;
    }();
    return path;
}

void BM_ReadBlock(benchmark::State& state)
{
    WaveSampleFile in;
    in.open(base::core::String::fromUtf8(readFile().c_str()), WaveSampleFile::read);
    std::int64_t block = 0;
    for (auto _ : state) {
        auto buffer = in.readBlock(block * blockFrames, (block + 1) * blockFrames);
        benchmark::DoNotOptimize(buffer->signal(1)[blockFrames - 1]);
        block = (block + 1) % fileBlocks;
    }
    state.SetBytesProcessed(state.iterations() * blockFrames * 6);
}
BENCHMARK(BM_ReadBlock);

void BM_ReadFrameRange(benchmark::State& state)
{
    WaveSampleFile in;
    in.open(base::core::String::fromUtf8(readFile().c_str()), WaveSampleFile::read);
    auto buffer = engine::SampleBlockBuffer::create(blockFrames, 2, 1);
    std::int64_t block = 0;
    for (auto _ : state) {
        in.readFrameRange(block * blockFrames, (block + 1) * blockFrames, *buffer);
        benchmark::DoNotOptimize(buffer->signal(1)[blockFrames - 1]);
        block = (block + 1) % fileBlocks;
    }
    state.SetBytesProcessed(state.iterations() * blockFrames * 6);
}
BENCHMARK(BM_ReadFrameRange);

void BM_ReadBlockLibsndfile(benchmark::State& state)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(readFile().c_str(), SFM_READ, &info);
    std::vector<float> interleaved(std::size_t(2 * blockFrames));
    std::int64_t block = 0;
    for (auto _ : state) {
        sf_seek(file, block * blockFrames, SEEK_SET);
        sf_readf_float(file, interleaved.data(), blockFrames);
        benchmark::DoNotOptimize(interleaved.back());
        block = (block + 1) % fileBlocks;
    }
    sf_close(file);
    state.SetBytesProcessed(state.iterations() * blockFrames * 6);
}
BENCHMARK(BM_ReadBlockLibsndfile);

constexpr std::int64_t writeFrames = 441000;
constexpr std::int64_t appendFrames = 1024;

void BM_Write(benchmark::State& state)
{
    const auto format = engine::SampleFormat(state.range(0));
    const fs::path path = benchFile("write.wav");
    const std::vector<float> samples = signal(2 * appendFrames);
    for (auto _ : state) {
        WaveSampleFile out;
        out.setFormat({0, format, 2, 44100});
        out.open(base::core::String::fromUtf8(path.c_str()), WaveSampleFile::write);
        for (std::int64_t done = 0; done < writeFrames; done += appendFrames)
            out.writeInterleaved(samples.data(), std::min(appendFrames, writeFrames - done));
        out.close();
    }
    fs::remove(path);
    state.SetBytesProcessed(state.iterations() * writeFrames * 2 * engine::bytesPerSample(format));
}
BENCHMARK(BM_Write)->Arg(engine::Float32)->Arg(engine::PCM24)->Unit(benchmark::kMillisecond);

void BM_WriteFwrite(benchmark::State& state)
{
    const auto format = engine::SampleFormat(state.range(0));
    const fs::path path = benchFile("fwrite.raw");
    const std::vector<std::uint8_t> bytes(std::size_t(appendFrames * 2 * engine::bytesPerSample(format)),
                                          0x5A);
    for (auto _ : state) {
        std::FILE* out = std::fopen(path.c_str(), "wb");
        for (std::int64_t done = 0; done < writeFrames; done += appendFrames) {
            const std::int64_t frames = std::min(appendFrames, writeFrames - done);
            std::fwrite(bytes.data(), 1, std::size_t(frames * 2 * engine::bytesPerSample(format)), out);
        }
        std::fclose(out);
    }
    fs::remove(path);
    state.SetBytesProcessed(state.iterations() * writeFrames * 2 * engine::bytesPerSample(format));
}
BENCHMARK(BM_WriteFwrite)->Arg(engine::Float32)->Arg(engine::PCM24)->Unit(benchmark::kMillisecond);

} // namespace

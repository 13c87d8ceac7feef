// Recorded audio to disk through the Sample writer thread.
//
// writer: 64 stereo 48 kHz recordings of 1 s each, handed in slices of 32 frames as the audio thread
// does, then finished; the time runs until the thread has closed all 64 files (24-bit, 18.4 MB of
// samples, one second's worth of real-time recording). The counters poolPeak and poolMean are the
// highest and the mean fill of the chunk pool seen by the posting thread after each slice, in
// percent: the audio is handed in as fast as it goes, so they bound the fill of a real-time
// recording from above; with the argument 1 the slices come at the pace of the audio and the figures
// are the fill a running recording sees. The peer writes the same bytes, packed as 24-bit samples,
// with fopen, fwrite in pieces of 4096 frames and fclose, on one thread.
#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/recording/SampleBackgroundWriter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int tracks = 64;
constexpr std::int32_t rate = 48000;
constexpr std::int32_t sliceFrames = 32;

fs::path benchFolder()
{
    return fs::temp_directory_path() / ("tenvol-recording-bench-" + std::to_string(::getpid()));
}

class CountingWriter final : public engine::SampleBackgroundWriter
{
public:
    CountingWriter(engine::SampleWriter& thread, std::atomic<int>& finished)
        : SampleBackgroundWriter(thread), finished_(finished)
    {
    }
    ~CountingWriter() override { waitForQueuedJobs(); }

private:
    void onFileFinished(std::int32_t, std::int64_t) override { finished_.fetch_add(1); }
    std::atomic<int>& finished_;
};

// state.range(0) 1: the slices are handed in at the pace of the audio (one second of recording
// takes one second), as a running recording does; poolPeak then is the fill a real recording sees.
void writer(benchmark::State& state)
{
    const bool realTime = state.range(0) != 0;
    const fs::path folder = benchFolder();
    fs::remove_all(folder);
    engine::SampleWriter thread;
    thread.start();
    std::atomic<int> finished{0};
    std::vector<std::unique_ptr<CountingWriter>> writers;
    for (int t = 0; t < tracks; ++t)
        writers.push_back(std::make_unique<CountingWriter>(thread, finished));
    engine::AudioBuffer::Ptr slice = engine::AudioBuffer::allocate(sliceFrames, 2);
    slice->stride = 2;
    for (std::int32_t i = 0; i < sliceFrames * 2; ++i)
        slice->data()[i] = float(i % 17) / 17.0f - 0.5f;
    const auto project = std::make_shared<const std::string>(folder.string());
    const auto name = std::make_shared<const std::string>("Bench");
    std::int32_t number = 0;
    std::int32_t peak = 0;
    double sum = 0;
    std::int64_t samples = 0;
    for (auto _ : state) {
        finished = 0;
        for (int t = 0; t < tracks; ++t)
            writers[std::size_t(t)]->start(t, project, name, ++number, rate, 2, 0);
        const auto begin = std::chrono::steady_clock::now();
        for (std::int32_t frame = 0; frame < rate; frame += sliceFrames) {
            if (realTime)
                std::this_thread::sleep_until(
                    begin + std::chrono::microseconds(std::int64_t(frame) * 1000000 / rate));
            for (auto& w : writers)
                w->appendSamples(*slice, 0, sliceFrames);
            const std::int32_t used = thread.chunkPool().used();
            peak = std::max(peak, used);
            sum += used;
            ++samples;
        }
        for (auto& w : writers)
            w->finish();
        while (finished.load() < tracks)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    thread.stop();
    thread.join();
    state.SetBytesProcessed(state.iterations() * std::int64_t(tracks) * rate * 2 * 3);
    state.counters["poolPeak"] = 100.0 * peak / engine::RecordingChunkPool::capacity;
    state.counters["poolMean"] =
        100.0 * sum / double(std::max<std::int64_t>(samples, 1)) / engine::RecordingChunkPool::capacity;
    fs::remove_all(folder);
}
BENCHMARK(writer)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(writer)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void writerPeerFwrite(benchmark::State& state)
{
    const fs::path folder = benchFolder();
    fs::create_directories(folder);
    std::vector<unsigned char> piece(std::size_t(4096) * 2 * 3);
    for (std::size_t i = 0; i < piece.size(); ++i)
        piece[i] = static_cast<unsigned char>(i * 7);
    std::int32_t number = 0;
    for (auto _ : state) {
        for (int t = 0; t < tracks; ++t) {
            const fs::path path = folder / ("peer-" + std::to_string(++number) + ".raw");
            std::FILE* file = std::fopen(path.c_str(), "wb");
            for (std::int32_t frame = 0; frame < rate; frame += 4096) {
                const std::int32_t frames = std::min(4096, rate - frame);
                std::fwrite(piece.data(), 1, std::size_t(frames) * 6, file);
            }
            std::fclose(file);
        }
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(tracks) * rate * 2 * 3);
    fs::remove_all(folder);
}
BENCHMARK(writerPeerFwrite)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

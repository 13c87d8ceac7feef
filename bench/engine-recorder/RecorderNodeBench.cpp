// The track recorder's node: one slice of 32 frames for 64 armed tracks, at 48 kHz.
//
// armedIdle: the transport plays and does not record. notes: each track records an instrument
// clip and gets a note on or off every 16th slice (held notes report their lengths every slice).
// audio: each track records its stereo input into a file through the Sample writer thread, the
// slices coming at the pace of the audio; its time is the thread CPU time of the slices alone (the
// waits between them, and the machine's other load, left out); the counters poolPeak and poolMean
// are the chunk pool's fill after each slice, in percent. Every 22nd slice carries the meter
// cadence (15 ms). The actions are run on the model side outside the timing, every 64 slices. Each
// run is 4,500 slices (three seconds of audio). The peer copies the same stereo input of the 64
// tracks into 64 plain buffers: the least a recorder of that audio has to touch.
#include "engine/mirror/testsupport/RecorderFixture.h"

#include "engine/core/runtime/SampleWriter.h"

#include "base/core/String.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kvl::mirror::recorder_testing::RecorderFixture;

constexpr int tracks = 64;
constexpr std::int32_t frames = 32;

enum Mode { armedIdle, notes, audio };

// The calling thread's CPU time in seconds.
double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void recorderSlice(benchmark::State& state, Mode mode)
{
    const fs::path folder =
        fs::temp_directory_path() / ("tenvol-recorder-bench-" + std::to_string(::getpid()));
    engine::SampleWriter thread;
    thread.start();
    std::vector<std::unique_ptr<RecorderFixture>> fixtures;
    for (int t = 0; t < tracks; ++t) {
        auto f = std::make_unique<RecorderFixture>(mode == audio ? &thread : nullptr, frames, 2);
        f->node.setProjectDirectory(base::core::String::fromUtf8(folder.string().c_str()));
        f->node.requestInput(mode == audio ? &f->audio : nullptr, &f->notes);
        f->node.requestArm(true);
        for (std::int32_t i = 0; i < frames * 2; ++i)
            f->audio.buffer->data()[i] = 0.001f * float(i % 17);
        f->slice();
        f->recording = mode != armedIdle;
        f->slice([&](engine::BlockContext& c) {
            c.isRecording = f->recording;
            c.recordStartFrame = f->recording ? 0 : -1;
        });
        f->take();
        fixtures.push_back(std::move(f));
    }
    std::int64_t slice = 0;
    std::int32_t poolPeak = 0;
    double poolSum = 0;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
        const double begin = threadSeconds();
        for (auto& f : fixtures) {
            f->slice([&](engine::BlockContext& c) {
                c.isRecording = f->recording;
                c.meterUpdate = slice % 22 == 0;
                if (mode == notes && slice % 16 == 0)
                    f->note(slice % 32 == 0 ? 0 : 1, 60, 0.5f, 5);
            });
        }
        if (mode == audio) {
            state.SetIterationTime(threadSeconds() - begin);
            const std::int32_t used = thread.chunkPool().used();
            poolPeak = std::max(poolPeak, used);
            poolSum += used;
            // The next slice at its time in the audio, as a device would ask for it.
            const std::chrono::duration<double> due(double(slice + 1) * frames / RecorderFixture::sampleRate);
            std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(due));
        }
        if (++slice % 64 == 0) {
            state.PauseTiming();
            for (auto& f : fixtures)
                f->take();
            state.ResumeTiming();
        }
    }
    for (auto& f : fixtures) {
        f->slice([](engine::BlockContext& c) { c.recordStopFrame = 0; });
        f->take();
    }
    fixtures.clear(); // the writers wait for their jobs
    if (mode == audio) {
        const double capacity = engine::RecordingChunkPool::capacity;
        state.counters["poolPeak"] = 100.0 * poolPeak / capacity;
        state.counters["poolMean"] = 100.0 * poolSum / double(std::max<std::int64_t>(slice, 1)) / capacity;
    }
    thread.stop();
    thread.join();
    fs::remove_all(folder);
}

void peerCopy(benchmark::State& state)
{
    std::vector<std::vector<float>> inputs(tracks, std::vector<float>(frames * 2, 0.25f));
    std::vector<std::vector<float>> outputs(tracks, std::vector<float>(frames * 2));
    for (auto _ : state) {
        for (int t = 0; t < tracks; ++t)
            std::memcpy(outputs[t].data(), inputs[t].data(), frames * 2 * sizeof(float));
        benchmark::ClobberMemory();
    }
}

// 4,500 slices: three seconds of audio per track.
BENCHMARK_CAPTURE(recorderSlice, armedIdle, armedIdle)->Iterations(4500);
BENCHMARK_CAPTURE(recorderSlice, notes, notes)->Iterations(4500);
BENCHMARK_CAPTURE(recorderSlice, audio, audio)->Iterations(4500)->UseManualTime();
BENCHMARK(peerCopy);

} // namespace

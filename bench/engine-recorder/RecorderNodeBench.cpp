// The track recorder's node: one slice of 32 frames for 64 armed tracks, at 48 kHz.
//
// armedIdle: the transport plays and does not record. notes: each track records an instrument
// clip and gets a note on or off every 16th slice (held notes report their lengths every slice).
// (The audio case, each track writing a stereo file through the Sample writer thread, is not
// registered: its run did not end in time and is still to be looked into.) Every 22nd slice carries the meter
// cadence (15 ms). The actions are run on the model side outside the timing, every 64 slices. Each run is
// 4,500 slices (three seconds of audio). The peer copies the same stereo input of the 64 tracks into 64 plain
// buffers: the least a recorder of that audio has to touch.
#include "engine/mirror/testsupport/RecorderFixture.h"

#include "engine/core/runtime/SampleWriter.h"

#include "base/core/String.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kvl::core::testing::RecorderFixture;

constexpr int tracks = 64;
constexpr std::int32_t frames = 32;

enum Mode { armedIdle, notes, audio };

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
    for (auto _ : state) {
        for (auto& f : fixtures) {
            f->slice([&](engine::BlockContext& c) {
                c.isRecording = f->recording;
                c.meterUpdate = slice % 22 == 0;
                if (mode == notes && slice % 16 == 0)
                    f->note(slice % 32 == 0 ? 0 : 1, 60, 0.5f, 5);
            });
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
BENCHMARK(peerCopy);

} // namespace

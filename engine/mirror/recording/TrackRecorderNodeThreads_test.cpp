// A track's audio recorded through its recorder's node and the Sample writer thread, read back by
// libsndfile.

#include "engine/mirror/recording/TrackRecorderNode.h"

#include "engine/mirror/testsupport/RecorderFixture.h"
#include "engine/mirror/tracks/RecorderMessages.h"

#include "engine/core/files/WaveFixture.h"
#include "engine/core/runtime/SampleWriter.h"

#include "base/core/String.h"

#include <sndfile.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace kvl::core {
namespace {

using recorder_testing::RecorderFixture;
using Strings = std::vector<std::string>;

float signal(std::int64_t frame, int channel)
{
    const float v = float(frame % 1000) / 1000.0f - 0.5f;
    return channel == 0 ? v : -v * 0.5f;
}

// A stereo arrangement recording with an input latency of 100 frames and a loop wrap in the
// middle: one file holds both passes, it starts 100 frames into the input and keeps 100 frames
// after the stop, so it is exactly as long as the recording; the clips name their places in it.
TEST(TrackRecorderNodeThreads, AnAudioRecordingWritesOneFileForAllPasses)
{
    engine::testing::TempFolder temp("recorder-node");
    engine::SampleWriter thread;
    thread.start();
    constexpr std::int32_t n = 480;
    RecorderFixture f(&thread, n, 2);
    f.node.setProjectDirectory(base::core::String::fromUtf8((temp / "P").string().c_str()));
    f.node.setInputLatency(100, 0);
    f.node.requestInput(&f.audio, nullptr);
    f.node.requestArm(true);

    std::int64_t frame = 0;
    const auto slice = [&](const std::function<void(engine::BlockContext&)>& edit = {}) {
        for (std::int32_t i = 0; i < n; ++i) {
            f.audio.buffer->data()[2 * i] = signal(frame + i, 0);
            f.audio.buffer->data()[2 * i + 1] = signal(frame + i, 1);
        }
        f.slice(edit);
        frame += n;
    };
    slice();
    const std::int64_t start = frame;
    slice([](engine::BlockContext& c) { c.isRecording = true, c.recordStartFrame = 0; });
    f.recording = true;
    for (int i = 0; i < 10; ++i)
        slice();
    slice([](engine::BlockContext& c) {
        c.looped = c.jumped = true;
        c.jumpFrame = 0;
        c.jumpFromBeat = 4;
        c.jumpToBeat = c.beatPosition = 1;
        c.loopStart = 1;
        c.loopEnd = 4;
    });
    for (int i = 0; i < 10; ++i)
        slice();
    const std::int64_t stop = frame;
    slice([](engine::BlockContext& c) { c.recordStopFrame = 0; });
    f.recording = false;
    slice(); // the tail
    EXPECT_TRUE(f.node.writer(0)->isIdle() && f.node.writer(1)->isIdle());

    Strings actions;
    for (int i = 0; i < 1000; ++i) {
        for (std::string& action : f.take())
            actions.push_back(action);
        if (!actions.empty() && actions.back().rfind("46(", 0) == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Strings files;
    for (const std::string& action : actions) {
        const int code = std::stoi(action);
        if (code >= 4 && code <= 8 && code != 7)
            files.push_back(action);
    }
    const std::int64_t length = stop - start;
    EXPECT_EQ(files, (Strings{"4(1, node, 1, 48000, 2)", "6(1, 0.02, 1, 0, 0)", "8(1, 4, 0.22, 5280)",
                              "6(2, 1, 1, 0.22, 5280)", "8(2, 1.22, 0.44, 10560)", "5()"}));
    EXPECT_EQ(actions.back(), "46(1, " + std::to_string(length) + ")");

    const std::string path = (temp / "P" / "recordings" / "Audio-1.wav").string();
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, 48000);
    ASSERT_EQ(info.frames, length);
    std::vector<float> read(std::size_t(info.frames) * 2);
    EXPECT_EQ(sf_readf_float(file, read.data(), info.frames), info.frames);
    sf_close(file);
    int wrong = 0;
    for (std::int64_t k = 0; k < length; ++k) {
        for (int c = 0; c < 2; ++c)
            wrong += std::fabs(read[std::size_t(2 * k + c)] - signal(start + 100 + k, c)) > 1e-5f;
    }
    EXPECT_EQ(wrong, 0) << "file frame k is input frame start + latency + k";
    thread.stop();
    thread.join();
}

} // namespace
} // namespace kvl::core

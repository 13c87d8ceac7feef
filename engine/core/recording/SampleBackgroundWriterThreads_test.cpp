// Recordings through the Sample writer thread, read back by libsndfile and sox.

#include "engine/core/recording/SampleBackgroundWriter.h"

#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/files/WaveFixture.h"
#include "engine/core/files/WaveSampleFile.h"

#include "base/core/String.h"

#include <sndfile.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace engine {
namespace {

using namespace std::chrono_literals;

template <typename Condition> bool eventually(Condition condition)
{
    for (int i = 0; i < 1000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

// A writer that remembers what it reported at each file's end.
class ReportingWriter final : public SampleBackgroundWriter
{
public:
    using SampleBackgroundWriter::SampleBackgroundWriter;
    ~ReportingWriter() override { waitForQueuedJobs(); }

    std::vector<std::pair<std::int32_t, std::int64_t>> finished()
    {
        std::lock_guard lock(mutex_);
        return finished_;
    }

private:
    void onFileFinished(std::int32_t streamId, std::int64_t frames) override
    {
        std::lock_guard lock(mutex_);
        finished_.emplace_back(streamId, frames);
    }
    std::mutex mutex_;
    std::vector<std::pair<std::int32_t, std::int64_t>> finished_;
};

// The sample of frame `frame` (counted from the recording's first offered frame) on a channel.
float signal(std::int64_t frame, int channel)
{
    const float v = float(frame % 1000) / 1000.0f - 0.5f;
    return channel == 0 ? v : -v * 0.5f;
}

// A stereo buffer of `frames` frames holding signal(offset + i).
AudioBuffer::Ptr stereoBuffer(std::int64_t offset, std::int32_t frames)
{
    AudioBuffer::Ptr buffer = AudioBuffer::allocate(frames, 2);
    buffer->stride = 2;
    for (std::int32_t i = 0; i < frames; ++i) {
        buffer->data()[2 * i] = signal(offset + i, 0);
        buffer->data()[2 * i + 1] = signal(offset + i, 1);
    }
    return buffer;
}

std::string headerId(const std::filesystem::path& path)
{
    const testing::Bytes bytes = testing::readFile(path);
    return bytes.size() >= 4 ? std::string(bytes.begin(), bytes.begin() + 4) : std::string();
}

std::shared_ptr<const std::string> text(const std::string& value)
{
    return std::make_shared<const std::string>(value);
}

// A stereo recording whose first 100 frames are the input latency, with the pool exhausted for one
// block: the file reads in libsndfile and sox with the exact length, silence where the block was
// missing, "RREC" while open and "RIFF" after the finish.
TEST(SampleBackgroundWriterThreads, StereoWithLatencySkipAndAnExhaustedPoolKeepsItsLength)
{
    testing::TempFolder temp("recording-stereo");
    SampleWriter thread;
    ReportingWriter writer(thread);
    RecordingChunkPool& pool = thread.chunkPool();
    const auto project = text((temp / "project").string());

    writer.start(7, project, text("Audio"), 1, 48000, 2, 100);
    std::int64_t offered = 0;
    const auto append = [&](std::int32_t frames) {
        // In slices of 32 frames, as the audio thread hands them.
        AudioBuffer::Ptr buffer = stereoBuffer(offered, frames);
        for (std::int32_t first = 0; first < frames; first += 32)
            writer.appendSamples(*buffer, first, std::min(32, frames - first));
        offered += frames;
    };
    append(100 + 4096); // the skip, then one full block
    EXPECT_EQ(pool.used(), 2) << "one block per channel, the thread not running yet";

    // Every block taken: the next block goes as silence.
    std::vector<float*> held;
    while (float* block = pool.allocate())
        held.push_back(block);
    append(4096);
    EXPECT_EQ(writer.writeUnderruns(), 2);
    for (float* block : held)
        pool.release(block);
    append(1000); // a partial block, written at the finish

    thread.start();
    const std::filesystem::path file = temp / "project" / "recordings" / "Audio-1.wav";
    ASSERT_TRUE(eventually([&] { return pool.used() == 0; }));
    EXPECT_EQ(headerId(file), "RREC") << "still being written";
    // The engine's own reader sees a file that is still being recorded, until it is closed.
    WaveSampleFile reader;
    reader.open(base::core::String::fromUtf8(file.c_str()), WaveSampleFile::read);
    EXPECT_TRUE(reader.isStillRecording());

    writer.finish();
    EXPECT_TRUE(writer.isIdle());
    ASSERT_TRUE(eventually([&] { return !writer.finished().empty(); }));
    const std::int64_t expected = 4096 + 4096 + 1000;
    EXPECT_EQ(writer.finished(), (std::vector<std::pair<std::int32_t, std::int64_t>>{{7, expected}}));
    EXPECT_EQ(headerId(file), "RIFF");
    reader.refreshHeader();
    EXPECT_FALSE(reader.isStillRecording());
    EXPECT_EQ(std::int64_t(reader.frameCount()), expected);
    reader.close();
    EXPECT_EQ(pool.used(), 0);

    SF_INFO info{};
    SNDFILE* sf = sf_open(file.c_str(), SFM_READ, &info);
    ASSERT_NE(sf, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.frames, expected);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, 48000);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    std::vector<float> read(std::size_t(expected) * 2);
    EXPECT_EQ(sf_readf_float(sf, read.data(), expected), expected);
    sf_close(sf);
    for (std::int64_t i = 0; i < expected; ++i) {
        const bool missing = i >= 4096 && i < 8192;
        for (int c = 0; c < 2; ++c) {
            // File frame i is offered frame i + 100 (the latency skip).
            const float want = missing ? 0.0f : signal(i + 100, c);
            ASSERT_NEAR(read[std::size_t(i) * 2 + c], want, 1.0 / (1 << 22))
                << "frame " << i << " channel " << c;
        }
    }
    EXPECT_EQ(testing::runCommand(std::string(TENVOL_SOX) + " --i -s '" + file.string() + "'"),
              std::to_string(expected) + "\n");

    thread.stop();
    thread.join();
}

// A mono recording takes one pool block per 4096 frames; the next recording is the next file; a
// recording shorter than one block is written whole at its finish.
TEST(SampleBackgroundWriterThreads, MonoBlocksAndShortRecordingsAndTheNextNumber)
{
    testing::TempFolder temp("recording-mono");
    SampleWriter thread;
    ReportingWriter writer(thread);
    const auto project = text((temp / "P").string());
    AudioBuffer::Ptr buffer = stereoBuffer(0, 4096);
    buffer->channels = 2;

    writer.start(1, project, text("Audio"), 1, 44100, 1, 0);
    writer.appendSamples(*buffer, 0, 4096);
    EXPECT_EQ(thread.chunkPool().used(), 1);
    writer.appendSamples(*buffer, 0, 10);
    writer.finish();
    writer.start(2, project, text("Audio"), 2, 44100, 1, 0);
    writer.appendSamples(*buffer, 0, 300);
    writer.finish();
    thread.start();
    ASSERT_TRUE(eventually([&] { return writer.finished().size() == 2; }));
    EXPECT_EQ(writer.finished(), (std::vector<std::pair<std::int32_t, std::int64_t>>{{1, 4106}, {2, 300}}));
    for (const auto& [name, frames] : {std::pair{"Audio-1.wav", 4106}, std::pair{"Audio-2.wav", 300}}) {
        SF_INFO info{};
        SNDFILE* sf = sf_open((temp / "P" / "recordings" / name).c_str(), SFM_READ, &info);
        ASSERT_NE(sf, nullptr) << name;
        EXPECT_EQ(info.frames, frames);
        EXPECT_EQ(info.channels, 1);
        sf_close(sf);
    }
    thread.stop();
    thread.join();
}

// A file that cannot be made (its folder is a plain file, or its name is refused) leaves the thread
// running: its blocks return to the pool, its end reports 0 frames, and the next recording works.
TEST(SampleBackgroundWriterThreads, AFileThatCannotBeMadeKeepsTheThreadRunning)
{
    testing::TempFolder temp("recording-failure");
    std::ofstream(temp / "blocked") << "not a folder";
    SampleWriter thread;
    thread.start();
    ReportingWriter writer(thread);
    AudioBuffer::Ptr buffer = stereoBuffer(0, 4096);

    writer.start(1, text((temp / "blocked").string()), text("Audio"), 1, 48000, 2, 0);
    writer.appendSamples(*buffer, 0, 4096);
    writer.finish();
    writer.start(2, text((temp / "fine").string()), text("../escape"), 1, 48000, 2, 0);
    writer.appendSamples(*buffer, 0, 100);
    writer.finish();
    writer.start(3, text((temp / "fine").string()), text("Audio"), 1, 48000, 2, 0);
    writer.appendSamples(*buffer, 0, 100);
    writer.finish();
    ASSERT_TRUE(eventually([&] { return writer.finished().size() == 3; }));
    EXPECT_EQ(writer.finished(),
              (std::vector<std::pair<std::int32_t, std::int64_t>>{{1, 0}, {2, 0}, {3, 100}}));
    EXPECT_EQ(thread.chunkPool().used(), 0);
    EXPECT_FALSE(std::filesystem::exists(temp / "escape-1.wav"));
    EXPECT_TRUE(std::filesystem::exists(temp / "fine" / "recordings" / "Audio-1.wav"));
    EXPECT_TRUE(eventually([&] { return writer.queuedJobs() == 0; })) << "every job, the open too, is done";
    {
        // A writer deleted while the thread runs waits only for its own queued jobs.
        ReportingWriter brief(thread);
        brief.start(4, text((temp / "fine").string()), text("Audio"), 2, 48000, 2, 0);
        brief.appendSamples(*buffer, 0, 10);
        brief.finish();
    }
    EXPECT_TRUE(std::filesystem::exists(temp / "fine" / "recordings" / "Audio-2.wav"));
    thread.stop();
    thread.join();
    EXPECT_TRUE(thread.hasEnded());
}

} // namespace
} // namespace engine

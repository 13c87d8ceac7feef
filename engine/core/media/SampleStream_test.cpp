// The block cache with the queue not running: every job and service runs on its poster, and the
// media clock is the test's.
#include "engine/core/media/MediaManager.h"
#include "engine/core/media/SamplePrimeLocation.h"
#include "engine/core/media/StreamFixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace engine {
namespace {

using namespace engine::testing;

constexpr std::int64_t blockFrames = SampleStream::blockFrames;

// A manager on the test clock with one item and one simple prime location on its stream.
struct Primed
{
    explicit Primed(const base::core::String& path)
    {
        manager.setTestClock(now);
        handle = manager.acquireSampleMediaItem(path, 0);
        stream = handle->item->getStream();
        location = new SimpleSamplePrimeLocation;
    }
    ~Primed()
    {
        location->release();
        manager.releaseReference(handle);
    }
    // Wants blocks first to last at level (0, 1 or 2) from now on.
    void want(std::int32_t first, std::int32_t last, std::int32_t level)
    {
        location->firstBlock = first;
        location->lastBlock = last;
        location->flags = level == 2 ? 3 : level;
        if (location->stream() != stream)
            location->setStream(stream);
        else
            location->update();
    }
    // A queue pass's housekeeping at time t.
    void passAt(std::int64_t t)
    {
        manager.setTestClock(now = t);
        manager.updateStreams();
    }
    std::vector<std::int32_t> held()
    {
        std::vector<std::int32_t> levels;
        for (std::int32_t i = 0; i < stream->blockCount(); ++i)
            levels.push_back(stream->block(i)->held);
        return levels;
    }

    std::int64_t now = 1000;
    MediaManager manager;
    MediaItemReference* handle = nullptr;
    SampleStream* stream = nullptr;
    SimpleSamplePrimeLocation* location = nullptr;
};

// Makes the reads of an open file fail, as a disk that went away would: the descriptor that the
// process holds for it is pointed at a directory (reads answer EISDIR) until mend puts it back.
class FileFault
{
public:
    FileFault(const std::filesystem::path& file, const std::filesystem::path& directory)
    {
        const auto target = std::filesystem::canonical(file);
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            if (std::filesystem::read_symlink(entry.path(), error) == target)
                descriptor_ = std::stoi(entry.path().filename().string());
        }
        EXPECT_GE(descriptor_, 0) << "no descriptor of " << target;
        saved_ = ::dup(descriptor_);
        const int stand = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY);
        ::dup2(stand, descriptor_);
        ::close(stand);
    }
    ~FileFault()
    {
        mend();
        ::close(saved_);
    }
    FileFault(const FileFault&) = delete;
    FileFault& operator=(const FileFault&) = delete;
    void mend() { ::dup2(saved_, descriptor_); }

private:
    int descriptor_ = -1;
    int saved_ = -1;
};

TEST(SampleStream, ReadsGiveCachedFramesSilenceAndUnderruns)
{
    TempFolder folder("stream-reads");
    struct Case
    {
        const char* name;
        std::int64_t fileFrames;
        std::int32_t wantFirst, wantLast; // blocks loaded
        std::int32_t channel;
        std::int64_t position;
        std::int32_t frames;
        bool underrun;
        bool copied; // into scratch; else a pointer into the cache or silence, nothing copied
    } cases[] = {
        {"a 0-frame file has no blocks", 0, 0, 0, 0, 0, 100, false, false},
        {"block -1 of a 0-frame file", 0, 0, 0, 0, -100, 200, false, true},
        {"past the end of a block-long file", blockFrames, 0, 0, 0, 65530, 12, false, true},
        {"-100 for 200 with block 0", 3 * blockFrames, 0, 0, 1, -100, 200, false, true},
        {"-100 for 200 without block 0", 3 * blockFrames, 1, 2, 0, -100, 200, true, true},
        {"inside block -1", 3 * blockFrames, 0, 2, 0, -300, 200, false, false},
        {"below block -1", 3 * blockFrames, 0, 2, 0, -blockFrames - 10, 5, false, false},
        {"inside a block", 3 * blockFrames, 1, 1, 1, blockFrames + 100, 4096, false, false},
        {"a whole block", 3 * blockFrames, 1, 1, 0, blockFrames, 65536, false, false},
        {"across a boundary", 3 * blockFrames, 0, 1, 0, blockFrames - 40, 100, false, true},
        {"across into an unloaded block", 3 * blockFrames, 0, 0, 1, blockFrames - 40, 100, true, true},
        {"an unloaded block", 3 * blockFrames, 0, 0, 0, 2 * blockFrames + 5, 10, true, false},
        {"the partial last block", 2 * blockFrames + 500, 2, 2, 1, 2 * blockFrames + 450, 100, false, false},
        {"past the last block", 3 * blockFrames, 0, 2, 0, 3 * blockFrames, 10, false, false},
        {"a channel the file lacks", 3 * blockFrames, 0, 2, 2, 0, 10, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = writeSignalFile(folder / "signal.wav", c.fileFrames);
        Primed primed(path);
        if (c.fileFrames > 0)
            primed.want(c.wantFirst, c.wantLast, 1);
        std::vector<float> scratch(blockFrames, -7.0f);
        std::uint8_t underrun = 0;
        SampleStream::Reading reading(*primed.stream);
        const float* got =
            primed.stream->readFrames(c.channel, c.position, c.frames, scratch.data(), &underrun);
        EXPECT_EQ(underrun, c.underrun ? 1 : 0);
        EXPECT_EQ(primed.manager.statistics().readUnderrunCounter.load(), c.underrun ? 5 : 0);
        EXPECT_EQ(got == scratch.data(), c.copied);
        for (std::int32_t k = 0; k < c.frames; ++k) {
            const std::int64_t frame = c.position + k;
            const std::int64_t block = frame >= 0 ? frame / blockFrames : -1;
            const bool there = c.channel < 2 && frame >= 0 && frame < c.fileFrames && block >= c.wantFirst &&
                               block <= c.wantLast;
            ASSERT_EQ(got[k], there ? frameValue(frame, c.channel) : 0.0f) << "frame " << frame;
        }
    }
}

// A block whose read fails is one line on standard error, however often the passes try it again;
// it stays unloaded, so that it reads as silence and an underrun, while the blocks already loaded
// keep their frames; once the file reads again, the next pass loads it whole.
TEST(SampleStream, AFailedBlockReadIsReportedOnceReadsAsAnUnderrunAndIsTriedAgain)
{
    TempFolder folder("stream-failed-read");
    const auto file = folder / "signal.wav";
    const base::core::String path = writeSignalFile(file, 3 * blockFrames);
    Primed primed(path);
    primed.want(0, 0, 1);
    std::vector<float> scratch(200);
    {
        FileFault fault(file, folder.path);
        ::testing::internal::CaptureStderr();
        primed.want(0, 1, 1);
        primed.passAt(primed.now + 10);
        primed.passAt(primed.now + 10);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "SampleStream exception:Error reading file " + path.toUtf8() + "\n");
        EXPECT_EQ(primed.held(), (std::vector<std::int32_t>{1, 0, 0}));
        EXPECT_TRUE(primed.stream->needsService());

        SampleStream::Reading reading(*primed.stream);
        std::uint8_t underrun = 0;
        const float* across = primed.stream->readFrames(0, blockFrames - 100, 200, scratch.data(), &underrun);
        EXPECT_EQ(underrun, 1);
        EXPECT_EQ(primed.manager.statistics().readUnderrunCounter.load(), 5);
        for (std::int32_t k = 0; k < 200; ++k)
            ASSERT_EQ(across[k], k < 100 ? frameValue(blockFrames - 100 + k, 0) : 0.0f) << k;
        fault.mend();
    }
    primed.passAt(primed.now + 10);
    EXPECT_EQ(primed.held(), (std::vector<std::int32_t>{1, 1, 0}));
    EXPECT_FALSE(primed.stream->needsService());
    SampleStream::Reading reading(*primed.stream);
    std::uint8_t underrun = 0;
    const float* block1 = primed.stream->readFrames(1, blockFrames, 65536, scratch.data(), &underrun);
    EXPECT_EQ(underrun, 0);
    for (std::int64_t k = 0; k < blockFrames; k += 97)
        ASSERT_EQ(block1[k], frameValue(blockFrames + k, 1)) << k;
}

// A file cut short while it streams: the frames still there load, the rest of the file reads as
// silence without an underrun (its data is gone), and what was loaded before the cut stays.
TEST(SampleStream, AFileCutShortWhileStreamingLoadsWhatIsLeft)
{
    TempFolder folder("stream-cut");
    const auto file = folder / "signal.wav";
    Primed primed(writeSignalFile(file, 3 * blockFrames));
    primed.want(0, 0, 1);
    const auto dataStart = std::filesystem::file_size(file) - std::uintmax_t(3 * blockFrames * 8);
    std::filesystem::resize_file(file, dataStart + std::uintmax_t((blockFrames + 1000) * 8));
    ::testing::internal::CaptureStderr();
    primed.want(0, 2, 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(primed.held(), (std::vector<std::int32_t>{1, 1, 1}));
    SampleStream::Reading reading(*primed.stream);
    std::vector<float> scratch(blockFrames);
    for (std::int64_t block = 0; block < 3; ++block) {
        std::uint8_t underrun = 0;
        const float* frames =
            primed.stream->readFrames(0, block * blockFrames, 65536, scratch.data(), &underrun);
        EXPECT_EQ(underrun, 0);
        for (std::int64_t k = 0; k < blockFrames; k += 61) {
            const std::int64_t frame = block * blockFrames + k;
            ASSERT_EQ(frames[k], block == 0 || frame < blockFrames + 1000 ? frameValue(frame, 0) : 0.0f)
                << frame;
        }
    }
}

TEST(SampleStream, ServiceLoadsNeighboursOfSubbandBlocksAndFreesAfterTwentySeconds)
{
    TempFolder folder("stream-service");
    Primed primed(writeSignalFile(folder / "signal.wav", 5 * blockFrames - 1000));
    MediaStatistics& statistics = primed.manager.statistics();
    const std::uint64_t blockBytes = 2 * blockFrames * 4;

    primed.want(2, 2, 2);
    EXPECT_EQ(primed.held(), (std::vector<std::int32_t>{0, 1, 2, 1, 0}));
    primed.want(0, 0, 2); // the first block has one neighbour
    EXPECT_EQ(primed.held(), (std::vector<std::int32_t>{2, 1, 2, 1, 0}));
    EXPECT_EQ(statistics.cachedSampleBytes.load(), 4 * blockBytes);
    primed.want(4, 4, 2); // and so has the last
    EXPECT_EQ(primed.held(), (std::vector<std::int32_t>{2, 1, 2, 1, 2}));
    EXPECT_EQ(statistics.loadedBytes.load(), 5 * 2 * blockFrames * 2);

    // Only block 4 is wanted now (block 3 as its neighbour): the others stay 20 s.
    const SampleBlockBuffer* block0 = primed.stream->block(0)->samples.load();
    primed.passAt(primed.now + SampleStream::keepMillis);
    EXPECT_EQ(primed.held(), (std::vector<std::int32_t>{2, 1, 2, 1, 2}));
    primed.want(0, 0, 1); // wanted again within the delay: kept, not read again
    EXPECT_EQ(primed.stream->block(0)->samples.load(), block0);
    primed.passAt(primed.now + 1);
    EXPECT_EQ(primed.held(), (std::vector<std::int32_t>{2, 0, 0, 1, 2})); // 3 and 4 since the new want
    primed.passAt(primed.now + SampleStream::keepMillis);
    EXPECT_EQ(primed.held(), (std::vector<std::int32_t>{2, 0, 0, 0, 0}));
    EXPECT_EQ(statistics.cachedSampleBytes.load(), blockBytes);
    EXPECT_FALSE(primed.stream->needsService());

    // Not wanted and in its delay: the stream's end frees it at once.
    primed.want(-1, -1, 0);
    EXPECT_EQ(primed.held(), (std::vector<std::int32_t>{2, 0, 0, 0, 0}));
    EXPECT_TRUE(primed.stream->needsService());
    primed.location->release();
    primed.location = new SimpleSamplePrimeLocation;
    primed.manager.releaseReference(std::exchange(primed.handle, nullptr));
    EXPECT_EQ(statistics.cachedSampleBytes.load(), 0u);
}

TEST(SampleStream, SubbandsAddUpToTheSamplesPerChannel)
{
    TempFolder folder("stream-subbands");
    struct Case
    {
        const char* name;
        std::int32_t channels;
    } cases[] = {{"mono", 1}, {"stereo", 2}, {"three channels: the first two", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Primed primed(writeSignalFile(folder / "signal.wav", 2 * blockFrames, c.channels));
        primed.want(1, 1, 2);
        std::vector<float> scratch(blockFrames);
        std::vector<float> sum(blockFrames);
        SampleStream::Reading reading(*primed.stream);
        for (std::int32_t channel = 0; channel < c.channels; ++channel) {
            std::fill(sum.begin(), sum.end(), 0.0f);
            std::uint8_t underrun = 0;
            for (std::int32_t band = 0; band < SampleStream::subbandCount; ++band) {
                const float* signal = primed.stream->readSubbandFrames(band, channel, blockFrames, 65536,
                                                                       scratch.data(), &underrun);
                for (std::int64_t k = 0; k < blockFrames; ++k)
                    sum[std::size_t(k)] += signal[k];
            }
            EXPECT_EQ(underrun, 0);
            float worst = 0.0f;
            for (std::int64_t k = 0; k < blockFrames; ++k) {
                const float expected = channel < 2 ? frameValue(blockFrames + k, channel) : 0.0f;
                worst = std::max(worst, std::abs(sum[std::size_t(k)] - expected));
            }
            EXPECT_LT(worst, 1e-5f) << "channel " << channel;
        }
        // Block 0 has samples only: its subbands read as an underrun.
        std::uint8_t underrun = 0;
        primed.stream->readSubbandFrames(0, 0, 0, 100, scratch.data(), &underrun);
        EXPECT_EQ(underrun, 1);
    }
}

} // namespace
} // namespace engine

// Items and jobs with the queue not running: every job runs on its poster.
#include "engine/core/media/MediaManager.h"

#include "engine/core/files/WaveFixture.h"

#include "base/core/Exception.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace engine {
namespace {

using namespace engine::testing;

base::core::String nativePath(const std::filesystem::path& path)
{
    return base::core::String::fromUtf8(path.c_str());
}

// Two channels of 16 bits make 4 bytes per frame, so 10 frames need 40 data bytes.
Bytes stereoFile(std::uint32_t frames)
{
    return riff("RIFF", {chunk("fmt ", fmt(1, 2, 44100, 16)), chunk("data", Bytes(frames * 4))});
}

// Follows one item from its first reference through sharing and unloading to a reload.
TEST(MediaManager, ItemsAreSharedPerPathAndOffsetAndLoadWhileReferenced)
{
    TempFolder folder("media-items");
    writeFile(folder / "a.wav", stereoFile(10));
    // The same image 100 bytes into a larger file.
    Bytes padded(100, 0xEE);
    // Seven frames against the ten of a.wav, so the stream's length tells which image was read.
    const Bytes image = stereoFile(7);
    padded.insert(padded.end(), image.begin(), image.end());
    writeFile(folder / "b.bin", padded);
    MediaManager manager;
    const base::core::String a = nativePath(folder / "a.wav");

    MediaItemReference* first = manager.acquireSampleMediaItem(a, 0);
    ASSERT_NE(first, nullptr);
    MediaItem* item = first->item;
    // With no queue running, the load is over before the acquisition returns, so the test needs no
    // waiting.
    EXPECT_EQ(item->state(), MediaItem::loaded);
    SampleStream* stream = item->getStream();
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->length(), 10u);

    MediaItemReference* second = manager.acquireSampleMediaItem(a, 0);
    EXPECT_EQ(second->item, item);
    EXPECT_EQ(item->getStream(), stream); // not loaded again
    MediaItemReference* other = manager.acquireSampleMediaItem(nativePath(folder / "b.bin"), 100);
    EXPECT_NE(other->item, item);
    EXPECT_EQ(other->item->getStream()->length(), 7u);
    EXPECT_EQ(manager.acquireSampleMediaItem(base::core::String(), 0), nullptr);
    // Three references to two distinct pairs make two items; the empty path added none.
    EXPECT_EQ(manager.itemCount(), 2u);

    // This handle points at the item but was never registered with addReference, so removing it
    // must leave the count at 2.
    MediaItemReference stranger{item};
    item->removeReference(&stranger); // not held: nothing changes
    EXPECT_EQ(item->referenceCount(), 2u);
    manager.releaseReference(first);
    EXPECT_EQ(item->state(), MediaItem::loaded);
    // The last reference unloads the item but does not delete it, which is why the acquisition
    // below finds the same pointer and loads it again.
    manager.releaseReference(second);
    EXPECT_EQ(item->state(), MediaItem::notLoaded);
    EXPECT_EQ(item->getStream(), nullptr);

    MediaItemReference* again = manager.acquireSampleMediaItem(a, 0);
    EXPECT_EQ(again->item, item);
    EXPECT_EQ(item->state(), MediaItem::loaded);
    EXPECT_EQ(manager.failedSamplesInUse(), 0) << "loaded items do not count as failed";
    manager.releaseReference(again);
    manager.releaseReference(other);
}

// Malformed, empty, missing or a folder: the item fails without a stream, and the console hears
// each once, with the path and the reason, however often its users come again.
TEST(MediaManager, AnUnreadableFileLeavesTheItemFailedWithoutAStreamAndIsLoggedOnce)
{
    TempFolder folder("media-failed");
    writeFile(folder / "text.wav", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v', 'e', '.', '.', '.'});
    writeFile(folder / "empty.wav", Bytes{});
    std::filesystem::create_directory(folder / "folder.wav");
    // The first two files open but hold no readable header; the last two cannot be opened as
    // files, and their reason repeats the path.
    const struct
    {
        const char* name;
        std::string reason;
    } cases[] = {
        {"text.wav", "Could not read wav File header."},
        {"empty.wav", "Could not read wav File header."},
        {"absent.wav", "Could not open File: " + (folder / "absent.wav").string()},
        {"folder.wav", "Could not open File: " + (folder / "folder.wav").string()},
    };
    MediaManager manager;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const base::core::String path = nativePath(folder / c.name);
        ::testing::internal::CaptureStderr();
        MediaItemReference* handle = manager.acquireSampleMediaItem(path, 0);
        EXPECT_EQ(handle->item->state(), MediaItem::failedToLoad);
        EXPECT_EQ(handle->item->getStream(), nullptr);
        // Exactly 1 in each round, because the failed items of earlier rounds stay in the manager
        // with no references.
        EXPECT_EQ(manager.failedSamplesInUse(), 1) << "a held item that failed counts, once";
        manager.releaseReference(handle);
        EXPECT_EQ(manager.failedSamplesInUse(), 0) << "an item no one holds counts no more";
        handle = manager.acquireSampleMediaItem(path, 0); // the same item tries again
        EXPECT_EQ(handle->item->state(), MediaItem::failedToLoad);
        manager.releaseReference(handle);
        // The capture spans both acquisitions, so an exact match with a single line shows that the
        // second failure printed nothing.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "Could not load sample \"" + (folder / c.name).string() + "\": " + c.reason + "\n");
    }
}

// Logs its value, then throws for some values: a negative one throws a standard exception, 13 one
// of the base library's, so both handlers of runJob are reached. The log is held by reference and
// must outlive the job.
struct RecordingJob final : MediaJob
{
    RecordingJob(std::vector<int>& log, int value) : log(log), value(value) {}
    void run() override
    {
        log.push_back(value);
        ranOn = std::this_thread::get_id();
        if (value < 0)
            throw std::runtime_error("not ours");
        if (value == 13)
            throw base::core::IOException(base::core::String("disk on fire"));
    }
    std::vector<int>& log;
    int value;
    // Static because the job is deleted once it has run, before the test can ask it for its
    // thread.
    static inline std::thread::id ranOn;
};

TEST(MediaManager, JobsRunOnThePosterAndTheirExceptionsAreOneLine)
{
    MediaManager manager;
    std::vector<int> log;
    ::testing::internal::CaptureStderr();
    manager.postJob(std::make_unique<RecordingJob>(log, 1));
    EXPECT_EQ(log, std::vector<int>{1}); // ran before postJob returned
    EXPECT_EQ(RecordingJob::ranOn, std::this_thread::get_id());
    manager.postJob(std::make_unique<RecordingJob>(log, 13));
    // The text "not ours" never reaches the console: runJob prints messages only for the base
    // library's exceptions and one fixed line for others.
    manager.postJob(std::make_unique<RecordingJob>(log, -1));
    std::unique_ptr<MediaJob> fromAudio = std::make_unique<RecordingJob>(log, 2);
    EXPECT_TRUE(manager.tryPostJob(fromAudio));
    // With the queue stopped tryPostJob runs the job at once and leaves the caller's pointer
    // empty, as it also does after a successful push.
    EXPECT_EQ(fromAudio, nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "MediaQueue exception:disk on fire\nUnknown MediaQueue exception.\n");
    // The values 13 and -1 are there because the job logs before it throws, and the 2 shows that a
    // failed job does not stop later ones.
    EXPECT_EQ(log, (std::vector<int>{1, 13, -1, 2}));
}

TEST(MediaManager, UnderrunsShowForFiveTicksOfMoreThan200Milliseconds)
{
    MediaManager manager;
    MediaStatistics& statistics = manager.statistics();
    std::int64_t now = 1'000'000;
    // The last tick starts at 0, so this call takes effect and makes 1,000,000 the start of the
    // period measured below.
    manager.statisticsTick(now);
    statistics.loadedBytes = 2 * 65536 * 2 * 5; // five stereo blocks
    manager.reportReadUnderrun();
    manager.reportWriteUnderrun();
    manager.statisticsTick(now += 200); // not more than 200 ms: nothing
    EXPECT_EQ(statistics.readUnderrunCounter, 5);
    EXPECT_EQ(statistics.loadRate, 0u);
    // Now 201 ms have passed: the 1,310,720 bytes divided by 5 give a rate of 262,144, loadedBytes
    // starts again from 0 and both counters drop from 5 to 4.
    manager.statisticsTick(now += 1);
    EXPECT_EQ(statistics.loadRate, 2u * 65536 * 2);
    EXPECT_EQ(statistics.loadedBytes, 0u);
    // Three more ticks take the counters from 4 to 1.
    for (int tick = 0; tick < 3; ++tick)
        manager.statisticsTick(now += 201);
    EXPECT_EQ(statistics.readUnderrunCounter, 1); // still shown after four ticks
    // The first of these ticks brings the counters to 0 and the second must not take them below
    // it.
    for (int tick = 0; tick < 2; ++tick)
        manager.statisticsTick(now += 201);
    EXPECT_EQ(statistics.readUnderrunCounter, 0);
    EXPECT_EQ(statistics.writeUnderrunCounter, 0);
    // No bytes were added after the first effective tick of the period, so each later one stored a
    // rate of 0.
    EXPECT_EQ(statistics.loadRate, 0u);
}

} // namespace
} // namespace engine

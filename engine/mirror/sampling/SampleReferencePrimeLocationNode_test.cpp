// The engine side of the document's sample reference prime locations: block ranges, the subband
// wish, "path?offset" references and the values from the application that are refused.
#include "engine/mirror/sampling/SampleReferencePrimeLocationNode.h"

#include "engine/core/media/StreamFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace kvl::mirror {
namespace {

using namespace engine::testing;
using engine::MediaManager;
using engine::SampleStream;
using Ranges = std::vector<std::int32_t>;

constexpr std::int64_t streamBlock = SampleStream::blockFrames;

// The level each block has in memory. It takes no lock itself: with the queue running, the caller
// must hold the media lock and the stream's lock, as the last test does.
std::vector<std::int32_t> heldLevels(SampleStream* stream)
{
    std::vector<std::int32_t> levels;
    for (std::int32_t i = 0; i < stream->blockCount(); ++i)
        levels.push_back(stream->block(i)->held);
    return levels;
}

// The level the location asks for. It changes as soon as ranges are applied, while the held level
// follows later.
std::vector<std::int32_t> wantedLevels(const SampleReferencePrimeLocationNode& node, std::int32_t blocks)
{
    std::vector<std::int32_t> levels;
    for (std::int32_t i = 0; i < blocks; ++i)
        levels.push_back(node.location().wantedLevel(i));
    return levels;
}

TEST(SampleReferencePrimeLocationNode, RangesWantTheirBlocksAndADroppedOneGoesAfterTwentySeconds)
{
    TempFolder folder("prime-ranges");
    const auto path = writeSignalFile(folder / "eight.wav", 8 * streamBlock);
    MediaManager manager;
    std::int64_t now = 5000;
    // Time stands still unless the test moves it, so the keep time can be checked to the
    // millisecond.
    manager.setTestClock(now);
    SampleReferencePrimeLocationNode node(manager);
    node.afterRead(path, Ranges{0, 2, 5, 5}, false);
    ASSERT_NE(node.mediaItem(), nullptr);
    SampleStream* stream = node.mediaItem()->item->getStream();
    // The queue is not running in this test, and the blocks are held as soon as the call returns.
    // The pairs (0, 2) and (5, 5) give blocks 0 to 2 and block 5.
    EXPECT_EQ(heldLevels(stream), (std::vector<std::int32_t>{1, 1, 1, 0, 0, 1, 0, 0}));

    node.applyBlockRanges(Ranges{0, 2});
    // Block 5 is no longer wanted but stays for the keep time. At exactly keepMillis it is still
    // held, and one millisecond later it is gone.
    manager.setTestClock(now += SampleStream::keepMillis);
    manager.updateStreams();
    EXPECT_EQ(heldLevels(stream), (std::vector<std::int32_t>{1, 1, 1, 0, 0, 1, 0, 0}));
    manager.setTestClock(now += 1);
    manager.updateStreams();
    EXPECT_EQ(heldLevels(stream), (std::vector<std::int32_t>{1, 1, 1, 0, 0, 0, 0, 0}));

    // Subbands raise every wanted block to level 2 and bring the neighbour in.
    node.applyWantSubbandData(true);
    EXPECT_EQ(heldLevels(stream), (std::vector<std::int32_t>{2, 2, 2, 1, 0, 0, 0, 0}));

    // An empty list lets the blocks go.
    node.applyBlockRanges(Ranges{});
    EXPECT_EQ(wantedLevels(node, 8), std::vector<std::int32_t>(8, 0));
    manager.setTestClock(now += SampleStream::keepMillis + 1);
    manager.updateStreams();
    EXPECT_EQ(heldLevels(stream), std::vector<std::int32_t>(8, 0));
}

TEST(SampleReferencePrimeLocationNode, RefusedRangesAreReportedAndKeepTheOldSet)
{
    TempFolder folder("prime-refused");
    MediaManager manager;
    SampleReferencePrimeLocationNode node(manager);
    // Ten frames short of 8 full blocks: the last block is only partly filled but still counts, so
    // 7 is the highest index allowed.
    node.afterRead(writeSignalFile(folder / "eight.wav", 8 * streamBlock - 10), Ranges{1, 2, 4, 4}, false);
    const std::vector<std::int32_t> kept{0, 1, 1, 0, 1, 0, 0, 0};
    ASSERT_EQ(wantedLevels(node, 8), kept);
    // In the overlapping case the second pair starts at 2, where 3 is the first free block. {6, 8}
    // is refused because 8 equals the block count. The last case would need a bit set of 256 MiB
    // if it were taken.
    struct Case
    {
        const char* name;
        Ranges ranges;
    } cases[] = {
        {"odd count", {0, 2, 5}},
        {"negative", {-1, 2}},
        {"descending", {3, 1}},
        {"overlapping", {0, 2, 2, 4}},
        {"out of order", {4, 5, 0, 1}},
        {"past the stream's 8 blocks", {6, 8}},
        {"far past any stream", {0, 2147483647}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::testing::internal::CaptureStderr();
        node.applyBlockRanges(c.ranges);
        const std::string report = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(report.find("Sample reference prime location: interleaved block ranges refused"),
                  std::string::npos)
            << report;
        EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1);
        EXPECT_EQ(wantedLevels(node, 8), kept);
        // The check comes before the set grows, so a refused range must not leave a larger
        // capacity behind.
        EXPECT_LE(node.location().capacity(), 8);
    }
    node.applyBlockRanges(Ranges{0, 0, 7, 7}); // the last block is in range
    EXPECT_EQ(wantedLevels(node, 8), (std::vector<std::int32_t>{1, 0, 0, 0, 0, 0, 0, 1}));
}

TEST(SampleReferencePrimeLocationNode, PathsNameTheImageAtTheirOffset)
{
    TempFolder folder("prime-paths");
    const auto whole = writeSignalFile(folder / "image.wav", 3000);
    // A file with 1024 filler bytes in front of a complete wave image, so the image is found only
    // through its offset.
    Bytes bank(1024, 0xAB);
    const Bytes image = readFile(folder / "image.wav");
    bank.insert(bank.end(), image.begin(), image.end());
    writeFile(folder / "bank.bin", bank);
    const std::string bankPath = (folder / "bank.bin").string();

    MediaManager manager;
    SampleReferencePrimeLocationNode first(manager);
    SampleReferencePrimeLocationNode second(manager);
    SampleReferencePrimeLocationNode plain(manager);
    first.afterRead(base::core::String::fromUtf8((bankPath + "?1024").c_str()), Ranges{0, 0}, false);
    second.afterRead(base::core::String::fromUtf8((bankPath + "?1024").c_str()), Ranges{}, false);
    plain.afterRead(whole, Ranges{0, 0}, false);
    ASSERT_NE(first.mediaItem(), nullptr);
    // The same file and offset give one shared media item, whatever ranges each node asks for. The
    // same image in a file of its own is another item.
    EXPECT_EQ(first.mediaItem()->item, second.mediaItem()->item);
    EXPECT_EQ(first.mediaItem()->item->offset(), 1024u);
    EXPECT_NE(plain.mediaItem()->item, first.mediaItem()->item);
    EXPECT_EQ(plain.mediaItem()->item->offset(), 0u);
    SampleStream* stream = first.mediaItem()->item->getStream();
    ASSERT_NE(stream, nullptr);
    std::vector<float> scratch(16);
    SampleStream::Reading reading(*stream);
    // Four frames from 2990 on are read, so index 3 is frame 2993. A wrong offset would give other
    // values.
    EXPECT_EQ(stream->readFrames(1, 2990, 4, scratch.data(), nullptr)[3], frameValue(2993, 1));

    // An offset that is not a number, an offset without a file, and a question mark with no offset
    // after it.
    for (const std::string& bad : std::vector<std::string>{bankPath + "?10x", "?1024", bankPath + "?"}) {
        SCOPED_TRACE(bad);
        SampleReferencePrimeLocationNode node(manager);
        ::testing::internal::CaptureStderr();
        node.afterRead(base::core::String::fromUtf8(bad.c_str()), Ranges{0, 0}, true);
        // The whole output is compared, so there is one message only: the ranges are accepted
        // without a stream and the subband wish reports nothing.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "Sample reference prime location: no sample file in the local playback path \"" + bad +
                      "\"\n");
        EXPECT_EQ(node.mediaItem(), nullptr);
        EXPECT_EQ(node.location().stream(), nullptr);
    }
}

TEST(SampleReferencePrimeLocationNode, DestroyingItUnloadsTheItemItHeldLast)
{
    TempFolder folder("prime-destroy");
    MediaManager manager;
    // Kept beyond the node's life: the manager has to keep the item object itself after its data
    // is unloaded, as the state is read from it below.
    engine::MediaItem* item = nullptr;
    {
        SampleReferencePrimeLocationNode node(manager);
        node.afterRead(writeSignalFile(folder / "two.wav", 2 * streamBlock), Ranges{0, 1}, true);
        item = node.mediaItem()->item;
        EXPECT_EQ(heldLevels(item->getStream()), (std::vector<std::int32_t>{2, 2}));
        EXPECT_GT(manager.statistics().cachedSampleBytes.load(), 0u);
    }
    EXPECT_EQ(item->state(), engine::MediaItem::notLoaded);
    EXPECT_EQ(manager.statistics().cachedSampleBytes.load(), 0u);
}

// With the queue running: an unchanged value posts nothing, a changed one one update.
TEST(SampleReferencePrimeLocationNode, TheSameRangesTwicePostOneUpdate)
{
    TempFolder folder("prime-once");
    MediaManager manager;
    // Jobs now wait in the queue instead of taking effect within the call, so the posts can be
    // counted and the result has to be waited for.
    manager.setQueueRunning(true);
    {
        // The scope ends the node while the queue is still running, so the jobs posted by its
        // destructor can be carried out before the queue is stopped.
        SampleReferencePrimeLocationNode node(manager);
        node.afterRead(writeSignalFile(folder / "eight.wav", 8 * streamBlock), Ranges{0, 2, 5, 5}, false);
        const std::uint32_t before = manager.postedJobCount();
        node.applyBlockRanges(Ranges{0, 2});
        EXPECT_EQ(manager.postedJobCount(), before + 1);
        node.applyBlockRanges(Ranges{0, 2});
        // False is already the current wish, so this posts nothing, just like the repeated ranges
        // above.
        node.applyWantSubbandData(false);
        EXPECT_EQ(manager.postedJobCount(), before + 1);
        node.applyWantSubbandData(true);
        EXPECT_EQ(manager.postedJobCount(), before + 2);
        SampleStream* stream = node.mediaItem()->item->getStream();
        // Waits at least 2 seconds in all before giving up; the comparison after the loop then
        // fails instead of the test hanging. The media lock is taken before the stream's lock, and
        // both are released before the next round.
        for (int round = 0; round < 1000; ++round) {
            manager.wake();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            std::lock_guard media(manager.mediaLock());
            stream->lock();
            // Block 3 is not in the ranges. It is loaded only as the neighbour that subbands need,
            // so its arrival shows that the last update has taken effect.
            const bool loaded = stream->block(3)->held == 1;
            stream->unlock();
            if (loaded)
                break;
        }
        std::lock_guard media(manager.mediaLock());
        stream->lock();
        // Block 5 is still at level 1: it was dropped from the ranges before subbands were asked
        // for, and its keep time has not run out.
        EXPECT_EQ(heldLevels(stream), (std::vector<std::int32_t>{2, 2, 2, 1, 0, 1, 0, 0}));
        stream->unlock();
    }
    manager.setQueueRunning(false);
}

} // namespace
} // namespace kvl::mirror

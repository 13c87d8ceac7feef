// The "Media Queue" thread: jobs in posting order, a full ring that loses nothing, several posters
// at once, a file being recorded polled until its writer closes it, and a prime location posting
// from the audio side.
#include "engine/core/media/MediaJobs.h"
#include "engine/core/media/MediaManager.h"

#include "engine/core/media/SamplePrimeLocation.h"
#include "engine/core/media/StreamFixture.h"
#include "engine/core/testsupport/AllocationTrap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>

namespace engine {
namespace {

using namespace engine::testing;

// Appends (poster, number) to a log; the queue thread is its only writer while the queue runs.
struct LogJob final : MediaJob
{
    LogJob(std::vector<std::pair<int, int>>& log, int poster, int number)
        : log(log), poster(poster), number(number)
    {
    }
    void run() override
    {
        log.emplace_back(poster, number);
        thread = std::this_thread::get_id();
    }
    std::vector<std::pair<int, int>>& log;
    int poster;
    int number;
    static inline std::atomic<std::thread::id> thread;
};

// Waits (a few seconds at most) until the queue has run count jobs of the log.
bool waitForJobs(MediaManager& manager, std::vector<std::pair<int, int>>& log, std::size_t count)
{
    for (int round = 0; round < 1000; ++round) {
        manager.wake();
        {
            std::lock_guard media(manager.mediaLock());
            if (log.size() >= count)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST(MediaQueueThreads, JobsRunOnTheQueueInPostingOrder)
{
    MediaManager manager;
    manager.setQueueRunning(true);
    std::vector<std::pair<int, int>> log;
    for (int i = 0; i < 100; ++i)
        manager.postJob(std::make_unique<LogJob>(log, 0, i));
    ASSERT_TRUE(waitForJobs(manager, log, 100));
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(log[std::size_t(i)].second, i);
    EXPECT_NE(LogJob::thread.load(), std::this_thread::get_id());

    // Stopped: the next job runs on the poster again.
    manager.setQueueRunning(false);
    manager.postJob(std::make_unique<LogJob>(log, 0, 100));
    EXPECT_EQ(log.size(), 101u);
    EXPECT_EQ(LogJob::thread.load(), std::this_thread::get_id());
}

// The queue is held in a pass (the media lock taken) while posters fill the ring: the audio
// thread's post is refused and its job kept, a model-thread poster waits, and every job runs once,
// in order, when the queue goes on.
TEST(MediaQueueThreads, AFullRingRefusesOrWaitsAndOverwritesNothing)
{
    MediaManager manager;
    std::vector<std::pair<int, int>> log;
    std::unique_lock media(manager.mediaLock());
    manager.setQueueRunning(true);
    constexpr int capacity = int(MediaJobRing::capacity);
    for (int i = 0; i < capacity; ++i) {
        std::unique_ptr<MediaJob> job = std::make_unique<LogJob>(log, 0, i);
        ASSERT_TRUE(manager.tryPostJob(job)) << i;
    }
    std::unique_ptr<MediaJob> kept = std::make_unique<LogJob>(log, 0, capacity);
    EXPECT_FALSE(manager.tryPostJob(kept));
    ASSERT_NE(kept, nullptr);

    std::atomic<bool> posted{false};
    std::thread modelThread([&] {
        manager.postJob(std::make_unique<LogJob>(log, 1, 0));
        posted = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(posted.load()); // waits for room
    media.unlock();
    modelThread.join();
    ASSERT_TRUE(waitForJobs(manager, log, std::size_t(capacity) + 1));
    EXPECT_TRUE(manager.tryPostJob(kept)); // the next slice's retry
    ASSERT_TRUE(waitForJobs(manager, log, std::size_t(capacity) + 2));
    std::lock_guard done(manager.mediaLock());
    for (int i = 0; i < capacity; ++i)
        ASSERT_EQ(log[std::size_t(i)], std::make_pair(0, i));
    EXPECT_EQ(log[std::size_t(capacity)], std::make_pair(1, 0));
    EXPECT_EQ(log[std::size_t(capacity) + 1], std::make_pair(0, capacity));
}

TEST(MediaQueueThreads, SeveralPostersKeepTheirOwnOrder)
{
    MediaManager manager;
    manager.setQueueRunning(true);
    std::vector<std::pair<int, int>> log;
    constexpr int posters = 4;
    constexpr int jobs = 3000;
    std::vector<std::thread> threads;
    for (int p = 0; p < posters; ++p)
        threads.emplace_back([&, p] {
            for (int i = 0; i < jobs; ++i) {
                std::unique_ptr<MediaJob> job = std::make_unique<LogJob>(log, p, i);
                if (p % 2 == 0) {
                    manager.postJob(std::move(job));
                } else {
                    while (!manager.tryPostJob(job))
                        std::this_thread::yield();
                }
                if (i % 256 == 0)
                    manager.wake();
            }
        });
    for (auto& thread : threads)
        thread.join();
    ASSERT_TRUE(waitForJobs(manager, log, posters * jobs));
    std::lock_guard media(manager.mediaLock());
    std::vector<int> next(posters, 0);
    for (const auto& [poster, number] : log)
        ASSERT_EQ(number, next[std::size_t(poster)]++) << "poster " << poster;
    EXPECT_EQ(next, std::vector<int>(posters, jobs));
}

// A file still being written: its stream is polled on the queue until the writer closes it, then
// it has the real length. The stream dies on the queue after its item unloads.
TEST(MediaQueueThreads, AFileBeingRecordedIsPolledUntilClosed)
{
    TempFolder folder("media-recording");
    const auto path = base::core::String::fromUtf8((folder / "take.wav").c_str());
    WaveSampleFile writer;
    writer.setFormat({0, PCM24, 2, 48000});
    writer.open(path, WaveSampleFile::write);
    const std::vector<float> samples(2 * 4800, 0.25f);
    ASSERT_TRUE(writer.writeInterleaved(samples.data(), 4800));

    MediaManager manager;
    manager.setQueueRunning(true);
    MediaItemReference* handle = manager.acquireSampleMediaItem(path, 0);
    SampleStream* stream = handle->item->getStream();
    ASSERT_NE(stream, nullptr);
    const auto lengthAndRecording = [&] {
        std::lock_guard media(manager.mediaLock());
        stream->lock();
        const auto seen = std::make_pair(stream->length(), stream->isRecording());
        stream->unlock();
        return seen;
    };
    EXPECT_EQ(lengthAndRecording(), std::make_pair(std::uint64_t(0), true));
    std::this_thread::sleep_for(std::chrono::milliseconds(30)); // a few polls
    EXPECT_EQ(lengthAndRecording(), std::make_pair(std::uint64_t(0), true));
    writer.close();
    std::pair<std::uint64_t, bool> seen;
    for (int round = 0; round < 1000 && (seen = lengthAndRecording()).second; ++round) {
        manager.wake();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(seen, std::make_pair(std::uint64_t(4800), false));
    manager.releaseReference(handle);
    manager.setQueueRunning(false);
}

// Readers on two threads while the queue loads, filters and frees blocks on a clock that runs
// 20 s per millisecond: every frame read is the file's or silence, a block's frames all the one
// or all the other (no torn read), and no buffer is freed under a reader.
TEST(MediaQueueThreads, ReadersSeeWholeBlocksWhileTheQueueLoadsAndFrees)
{
    TempFolder folder("media-stress");
    constexpr std::int64_t blockFrames = SampleStream::blockFrames;
    constexpr std::int32_t blocks = 6;
    MediaManager manager;
    std::atomic<std::int64_t> clock{1000};
    manager.setTestClock(clock);
    manager.setQueueRunning(true);
    MediaItemReference* handle =
        manager.acquireSampleMediaItem(writeSignalFile(folder / "signal.wav", blocks * blockFrames - 123), 0);
    SampleStream* stream = handle->item->getStream();
    auto* location = new SimpleSamplePrimeLocation;
    location->setStream(stream);

    std::atomic<bool> done{false};
    std::atomic<std::int64_t> dataReads{0};
    const auto reader = [&](unsigned seed) {
        std::mt19937 random(seed);
        std::uniform_int_distribution<std::int64_t> positions(-2000, blocks * blockFrames);
        std::vector<float> scratch(4096);
        std::vector<float> bandScratch(4096);
        while (!done.load()) {
            const std::int64_t position = positions(random);
            const std::int32_t channel = std::int32_t(random() % 2);
            SampleStream::Reading reading(*stream);
            std::uint8_t underrun = 0;
            const float* frames = stream->readFrames(channel, position, 4096, scratch.data(), &underrun);
            const float* band = stream->readSubbandFrames(int(random() % 4), channel, position, 4096,
                                                          bandScratch.data(), &underrun);
            EXPECT_NE(band, nullptr);
            // Per block: all the file's values or all zeros.
            std::int32_t state[blocks + 2] = {};
            for (std::int64_t k = 0; k < 4096; k += 1) {
                const std::int64_t frame = position + k;
                const std::int64_t block = frame >= 0 ? frame / blockFrames : -1;
                if (block < 0 || frame >= blocks * blockFrames - 123)
                    continue;
                const float expected = frameValue(frame, channel);
                if (expected == 0.0f)
                    continue;
                const std::int32_t seen = frames[k] == expected ? 1 : frames[k] == 0.0f ? 2 : 3;
                ASSERT_NE(seen, 3) << "frame " << frame;
                ASSERT_TRUE(state[block] == 0 || state[block] == seen) << "torn block " << block;
                state[block] = seen;
            }
            dataReads += std::count(std::begin(state), std::end(state), 1);
        }
    };
    std::thread first(reader, 1);
    std::thread second(reader, 2);
    // The owner moves its wish around the file, at both levels, while the clock races.
    std::mt19937 random(3);
    for (int round = 0; round < 300; ++round) {
        const auto firstBlock = std::int32_t(random() % blocks);
        location->firstBlock = firstBlock;
        location->lastBlock = firstBlock + std::int32_t(random() % 2);
        location->flags = std::int32_t(random() % 4);
        location->update();
        manager.setTestClock(clock += 20000);
        manager.wake();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Then a steady wish on a still clock, until the readers have seen loaded data: on a busy
    // machine the racing clock may free each block before a reader gets to it.
    location->firstBlock = 0;
    location->lastBlock = blocks - 1;
    location->flags = SimpleSamplePrimeLocation::wantsSamples;
    location->update();
    manager.wake();
    for (int wait = 0; wait < 2000 && dataReads.load() == 0; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (location->isPending()) // its jobs were all still on the queue
            location->update();
    }
    done = true;
    first.join();
    second.join();
    EXPECT_GT(dataReads.load(), 0);
    location->release();
    manager.releaseReference(handle);
    manager.setQueueRunning(false);
}

// The wanted level of every block, as the queue side last serviced them.
std::vector<std::int32_t> wantedLevels(MediaManager& manager, SampleStream& stream)
{
    std::lock_guard media(manager.mediaLock());
    stream.lock();
    std::vector<std::int32_t> levels;
    for (std::int32_t i = 0; i < stream.blockCount(); ++i)
        levels.push_back(stream.block(i)->wanted);
    stream.unlock();
    return levels;
}

// A prime location on the audio side posts from its own set of jobs: a thousand changes of its
// run, level and stream allocate nothing, whether the queue keeps up or is held in a pass. Held,
// the set runs out and the change waits (pending) without blocking; once the queue gives jobs
// back, the next update posts it, and the stream ends with what the location wanted last.
TEST(MediaQueueThreads, AnAudioSidePrimeLocationPostsWithoutAllocating)
{
    TempFolder folder("media-audio-location");
    constexpr std::int32_t blocks = 8;
    MediaManager manager;
    manager.setQueueRunning(true);
    MediaItemReference* handle = manager.acquireSampleMediaItem(
        writeSignalFile(folder / "signal.wav", blocks * SampleStream::blockFrames, 1), 0);
    SampleStream* stream = handle->item->getStream();
    auto* location = new SimpleSamplePrimeLocation;
    std::mt19937 random(5);
    std::int32_t pendingWhileHeld = 0;
    {
        std::unique_lock held(manager.mediaLock(), std::defer_lock);
        testsupport::AllocationTrap trap;
        for (int change = 0; change < 1000; ++change) {
            if (change == 400)
                held.lock(); // the queue is stuck in a pass for 50 changes
            if (change == 450)
                held.unlock();
            location->firstBlock = std::int32_t(random() % blocks);
            location->lastBlock = location->firstBlock + std::int32_t(random() % 3);
            location->flags = std::int32_t(random() % 4);
            if (change % 10 == 0)
                location->setStream(nullptr);
            location->setStream(stream);
            location->update();
            if (held.owns_lock())
                pendingWhileHeld += location->isPending();
            if (change % 16 == 0)
                manager.wake();
        }
        EXPECT_EQ(trap.allocations(), 0) << trap.report();
    }
    EXPECT_GT(pendingWhileHeld, 0);

    location->firstBlock = 2;
    location->lastBlock = 4;
    location->flags = SimpleSamplePrimeLocation::wantsSamples;
    location->update();
    const std::vector<std::int32_t> wanted{0, 0, 1, 1, 1, 0, 0, 0};
    for (int round = 0; round < 2000 && (location->isPending() || wantedLevels(manager, *stream) != wanted);
         ++round) {
        manager.wake();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (location->isPending())
            location->update();
    }
    EXPECT_FALSE(location->isPending());
    EXPECT_EQ(wantedLevels(manager, *stream), wanted);
    location->release();
    manager.releaseReference(handle);
    manager.setQueueRunning(false);
}

// A file that the writer flushes as it goes: the stream's block table grows pass by pass and ends
// with the full count once the writer closes the file.
TEST(MediaQueueThreads, AStreamGrowsWithAFileBeingRecorded)
{
    TempFolder folder("media-growing");
    constexpr std::int64_t blockFrames = SampleStream::blockFrames;
    const auto path = nativePath(folder / "take.wav");
    WaveSampleFile writer;
    writer.setFormat({0, PCM16, 2, 48000});
    writer.open(path, WaveSampleFile::write);
    MediaManager manager;
    manager.setQueueRunning(true);
    MediaItemReference* handle = manager.acquireSampleMediaItem(path, 0);
    SampleStream* stream = handle->item->getStream();
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->blockCount(), 0);
    EXPECT_TRUE(stream->isRecording());
    const auto waitFor = [&](auto condition) {
        for (int round = 0; round < 2000 && !condition(); ++round) {
            manager.wake();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return condition();
    };
    const std::vector<float> samples(std::size_t(2 * blockFrames), 0.25f);
    for (std::int32_t step = 1; step <= 3; ++step) {
        ASSERT_TRUE(writer.writeInterleaved(samples.data(), blockFrames / 2 + 1000));
        writer.flush();
        const std::int32_t blocks =
            std::int32_t((step * (blockFrames / 2 + 1000) + blockFrames - 1) / blockFrames);
        EXPECT_TRUE(waitFor([&] { return stream->blockCount() == blocks; })) << "step " << step;
        EXPECT_TRUE(stream->isRecording());
    }
    // Past the first chunk of 64 records, while a reader looks at the last block it is shown: a
    // count is published only after its records.
    std::atomic<bool> done{false};
    std::thread reader([&] {
        std::vector<float> scratch(64);
        while (!done.load()) {
            const std::int32_t count = stream->blockCount();
            const SampleStreamBlock* last = stream->block(count - 1);
            ASSERT_NE(last, nullptr);
            ASSERT_EQ(last->index, count - 1);
            ASSERT_EQ(last->stream, stream);
            SampleStream::Reading reading(*stream);
            stream->readFrames(0, std::int64_t(count) * blockFrames - 32, 64, scratch.data(), nullptr);
        }
    });
    for (std::int32_t step = 0; step < 7; ++step) {
        ASSERT_TRUE(writer.writeSilence(20 * blockFrames));
        writer.flush();
        EXPECT_TRUE(waitFor([&] { return stream->blockCount() > 2 + 20 * step; })) << "step " << step;
    }
    done = true;
    reader.join();
    ASSERT_TRUE(writer.writeInterleaved(samples.data(), blockFrames));
    writer.close();
    EXPECT_TRUE(waitFor([&] { return !stream->isRecording(); }));
    const std::int64_t total = 3 * (blockFrames / 2 + 1000) + 141 * blockFrames;
    EXPECT_EQ(stream->blockCount(), (total + blockFrames - 1) / blockFrames);
    {
        std::lock_guard media(manager.mediaLock());
        stream->lock();
        EXPECT_EQ(stream->length(), std::uint64_t(total));
        stream->unlock();
    }
    manager.releaseReference(handle);
    manager.setQueueRunning(false);
}

} // namespace
} // namespace engine

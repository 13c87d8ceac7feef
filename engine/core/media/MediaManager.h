#pragma once

#include "engine/core/media/MediaItem.h"
#include "engine/core/media/MediaItemSource.h"
#include "engine/core/media/MediaJobRing.h"

#include "base/core/RecursiveMutex.h"
#include "base/core/Semaphore.h"
#include "base/core/String.h"
#include "base/core/Thread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace engine {

class MediaManager;

// The "Media Queue" thread: passes of the manager until the queue stops, with flush-to-zero and
// round-to-nearest set.
class MediaQueueThread final : public base::core::Thread
{
public:
    explicit MediaQueueThread(MediaManager& manager)
        : Thread("Media Queue", normalPriorityLevel), manager_(manager)
    {
    }
    ~MediaQueueThread() override { join(); }
    void run() override;

private:
    MediaManager& manager_;
};

// What the meter writer shows of streaming: plain counters written by the media code and read
// without synchronisation (a stale value is fine).
struct MediaStatistics
{
    std::atomic<std::uint64_t> cachedSampleBytes{0}; // float bytes held by loaded blocks
    std::atomic<std::uint64_t> loadedBytes{0};       // grows by channels x 65536 x 2 per block loaded
    std::atomic<std::uint64_t> loadRate{0};          // loadedBytes / 5 at the last tick
    // Set to 5 by an underrun, lowered by one per tick: an underrun shows while above 0.
    std::atomic<std::int32_t> readUnderrunCounter{0};
    std::atomic<std::int32_t> writeUnderrunCounter{0};
};

// The media items of one engine and the queue that does their slow work. Items are acquired and
// released on the model thread; jobs are posted from the model and audio threads. While the queue
// runs, a posted job goes into the ring and runs in the next pass of the "Media Queue" thread, in
// posting order; while it does not (a test engine, offline work), postJob runs the job on the
// caller under the media lock. The media lock (recursive) serialises every pass, every job run on a
// caller and every stream service.
class MediaManager : public MediaItemSource
{
public:
    static constexpr std::int32_t passWaitMillis = 10;
    static constexpr std::int64_t statisticsPeriodMillis = 200;

    MediaManager();
    MediaManager(const MediaManager&) = delete;
    MediaManager& operator=(const MediaManager&) = delete;
    // Stops the queue, runs the jobs left in the ring and deletes the items.
    ~MediaManager();

    // A reference to the item of (path, offset), made at the first acquisition; null for an empty
    // path. Model thread.
    MediaItemReference* acquireSampleMediaItem(const base::core::String& path, std::uint64_t offset) override;
    // Gives up the reference (the item unloads after its last) and frees the handle. Model thread.
    void releaseReference(MediaItemReference* handle) override;

    // Takes the job: into the ring while the queue runs (waiting while the ring is full), else run
    // here under the media lock, after any jobs the stopped queue left in the ring. Model thread.
    void postJob(std::unique_ptr<MediaJob> job);
    // As postJob but never waits: false when the ring is full, and the job stays with the caller to
    // be posted again next slice. Audio thread.
    bool tryPostJob(std::unique_ptr<MediaJob>& job) noexcept;

    void setQueueRunning(bool on);
    bool isQueueRunning() const noexcept { return running_.load(std::memory_order_acquire); }
    // Stops the queue for good.
    void shutdown();
    // Wakes the queue for a pass now. The engine releases this semaphore after every device block
    // (Engine::setWakeSemaphores, its block semaphore).
    void wake() noexcept { wakeSemaphore_.release(); }
    base::core::Semaphore& wakeSemaphore() noexcept { return wakeSemaphore_; }

    // The queue's housekeeping after the jobs of a pass: services every stream, then ticks the
    // statistics. Under the media lock.
    void updateStreams();
    // Once more than 200 ms passed since the last effective tick: loadRate, and the underrun
    // counters lowered. timeMillis: the media clock.
    void statisticsTick(std::int64_t timeMillis) noexcept;
    // The media clock: monotonic milliseconds, never 0 (0 asks a stream to free at once). A test
    // sets it with setTestClock (0 gives the real clock back). Any thread.
    std::int64_t nowMillis() const noexcept
    {
        const std::int64_t set = testClock_.load(std::memory_order_acquire);
        return set != 0 ? set : monotonicMillis();
    }
    void setTestClock(std::int64_t millis) noexcept { testClock_.store(millis, std::memory_order_release); }
    static std::int64_t monotonicMillis() noexcept;
    void reportReadUnderrun() noexcept
    {
        statistics_.readUnderrunCounter.store(5, std::memory_order_relaxed);
    }
    void reportWriteUnderrun() noexcept
    {
        statistics_.writeUnderrunCounter.store(5, std::memory_order_relaxed);
    }
    MediaStatistics& statistics() noexcept { return statistics_; }

    base::core::RecursiveMutex& mediaLock() noexcept { return mediaLock_; }
    // One pass of the queue thread: waits for a wake-up (10 ms at most), runs the jobs in the ring,
    // then updateStreams.
    void runPass();
    // The queue item list's job (run under the media lock).
    void addToQueueItemList(MediaItem* item) { queueItems_.push_back(item); }
    std::size_t itemCount() const noexcept { return items_.size(); }
    // Sample items that a user holds and that could not be loaded: they play as silence. Model
    // thread.
    std::int32_t failedSamplesInUse() const noexcept;
    // How many jobs went into the ring since the manager was made (modulo 2^32), for diagnostics.
    std::uint32_t postedJobCount() const noexcept { return ring_.postedMark(); }

private:
    friend class MediaQueueThread;

    MediaItem* newSampleMediaItem(const base::core::String& path, std::uint64_t offset);
    void runOnCaller(std::unique_ptr<MediaJob> job);
    // Runs and deletes the job; an exception from it is one line on standard error.
    static void runJob(std::unique_ptr<MediaJob> job) noexcept;

    std::vector<std::unique_ptr<MediaItem>> items_; // model thread; never shrinks
    std::vector<MediaItem*> queueItems_;            // under the media lock
    MediaJobRing ring_;
    std::unique_ptr<MediaQueueThread> thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopped_{false};
    base::core::Semaphore wakeSemaphore_;
    base::core::RecursiveMutex mediaLock_;
    MediaStatistics statistics_;
    std::int64_t lastTickMillis_ = 0;
    std::atomic<std::int64_t> testClock_{0};
};

} // namespace engine

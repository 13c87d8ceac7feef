/*
 * Finds or makes the item for a (path, offset) pair and runs posted jobs, on a worker thread or on
 * the thread that posts them. A job goes through postJob or tryPostJob into the ring; runPass
 * takes it out, runs it under the media lock and then services the streams. While running_ is
 * false, runOnCaller takes the same lock, empties the ring and runs the new job last. Once
 * stopped_ is set, setQueueRunning does nothing more.
 */
#include "engine/core/media/MediaManager.h"

#include "engine/core/media/MediaJobs.h"
#include "engine/core/runtime/SliceScope.h"

#include "base/core/Clock.h"
#include "base/core/Exception.h"
#include "base/platform/ThreadControl.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace engine {

void AddToMediaQueItemListJob::run()
{
    manager_.addToQueueItemList(item_);
}

void MediaQueueThread::run()
{
    const std::uint32_t saved = base::platform::enterWorkerFloatingPointMode();
    while (!manager_.stopped_.load(std::memory_order_acquire) &&
           manager_.running_.load(std::memory_order_acquire))
        manager_.runPass();
    base::platform::restoreFloatingPointMode(saved);
}

MediaManager::MediaManager() = default;

MediaManager::~MediaManager()
{
    shutdown();
    std::lock_guard media(mediaLock_);
    while (MediaJob* job = ring_.tryPop(ring_.postedMark()))
        runJob(std::unique_ptr<MediaJob>(job));
    // The list holds bare pointers into items_, so it goes first; the jobs run above may still
    // have added to it.
    queueItems_.clear();
    items_.clear();
}

MediaItemReference* MediaManager::acquireSampleMediaItem(const base::core::String& path, std::uint64_t offset)
{
    if (path.length() == 0)
        return nullptr;
    MediaItem* item = nullptr;
    for (const auto& candidate : items_)
        if (candidate->offset() == offset && candidate->path() == path) {
            item = candidate.get();
            break;
        }
    if (!item)
        item = newSampleMediaItem(path, offset);
    auto* handle = new MediaItemReference{item};
    item->addReference(handle);
    return handle;
}

std::int32_t MediaManager::failedSamplesInUse() const noexcept
{
    std::int32_t failed = 0;
    for (const auto& item : items_)
        failed += item->referenceCount() > 0 && item->state() == MediaItem::failedToLoad ? 1 : 0;
    return failed;
}

// The unique_ptr keeps the item's address fixed while items_ grows. The list of serviced items
// belongs to the media lock, so the item joins it through a job, posted ahead of any job its first
// reference may cause.
MediaItem* MediaManager::newSampleMediaItem(const base::core::String& path, std::uint64_t offset)
{
    items_.push_back(std::make_unique<SampleMediaItem>(*this, path, offset));
    MediaItem* item = items_.back().get();
    postJob(std::make_unique<AddToMediaQueItemListJob>(*this, item));
    return item;
}

void MediaManager::releaseReference(MediaItemReference* handle)
{
    if (!handle)
        return;
    handle->item->removeReference(handle);
    delete handle;
}

void MediaManager::postJob(std::unique_ptr<MediaJob> job)
{
    for (std::uint32_t round = 0; isQueueRunning(); ++round) {
        // Ownership is given up only after a successful push. By then the queue may already have
        // deleted the job, so it must not be touched again.
        if (ring_.tryPush(job.get())) {
            (void)job.release();
            return;
        }
        // Full: the queue drains it; the poster waits rather than lose or overwrite a job.
        wake();
        base::platform::pauseWhileWaiting(round);
    }
    runOnCaller(std::move(job));
}

bool MediaManager::tryPostJob(std::unique_ptr<MediaJob>& job) noexcept
{
    if (!isQueueRunning()) {
        runOnCaller(std::move(job));
        return true;
    }
    if (!ring_.tryPush(job.get()))
        return false;
    (void)job.release();
    return true;
}

void MediaManager::runOnCaller(std::unique_ptr<MediaJob> job)
{
    // With the queue stopped (offline work) a slice runs its jobs itself and may wait for the lock
    // and the disk: by design, so a watch on slice threads lets it.
    SliceScope::Suspension offline;
    std::lock_guard media(mediaLock_);
    // Jobs left in the ring when the queue stopped run first: posting order holds across a stop, and
    // a job never outlives what a later one deletes (a prime location and its own jobs).
    while (MediaJob* left = ring_.tryPop(ring_.postedMark()))
        runJob(std::unique_ptr<MediaJob>(left));
    runJob(std::move(job));
}

void MediaManager::runJob(std::unique_ptr<MediaJob> job) noexcept
{
    try {
        job->run();
    } catch (const base::core::Exception& e) {
        std::fputs(("MediaQueue exception:" + e.getMessage().toUtf8() + "\n").c_str(), stderr);
    } catch (...) {
        std::fputs("Unknown MediaQueue exception.\n", stderr);
        std::fflush(stderr);
    }
}

void MediaManager::setQueueRunning(bool on)
{
    if (on == isQueueRunning() || stopped_.load(std::memory_order_acquire))
        return;
    // Set before the thread starts, because its loop ends as soon as it reads false. When
    // stopping, the wake cuts short the wait of the current pass; jobs still in the ring stay
    // there for a later poster, a restarted queue or the destructor.
    running_.store(on, std::memory_order_release);
    if (on) {
        thread_ = std::make_unique<MediaQueueThread>(*this);
        thread_->start();
    } else {
        wake();
        thread_->join();
    }
}

void MediaManager::shutdown()
{
    stopped_.store(true, std::memory_order_release);
    if (thread_) {
        wake();
        thread_.reset(); // joins
    }
    // From now on every post runs on its poster: nothing is left in a ring no thread reads.
    running_.store(false, std::memory_order_release);
}

void MediaManager::runPass()
{
    wakeSemaphore_.tryAcquire(passWaitMillis);
    std::lock_guard media(mediaLock_);
    // Taken once per pass: with jobs at positions 5 to 7 the mark is 8, and a job that one of them
    // posts lands at 8 and waits for the next pass.
    const std::uint32_t mark = ring_.postedMark();
    while (MediaJob* job = ring_.tryPop(mark))
        runJob(std::unique_ptr<MediaJob>(job));
    updateStreams();
}

void MediaManager::updateStreams()
{
    std::lock_guard media(mediaLock_);
    // The cast holds because newSampleMediaItem, which posts the items to this list, makes only
    // SampleMediaItems.
    for (MediaItem* item : queueItems_)
        if (item->getStream())
            static_cast<SampleMediaItem*>(item)->serviceNow(nowMillis());
    statisticsTick(nowMillis());
}

std::int64_t MediaManager::monotonicMillis() noexcept
{
    // The added 1 keeps 0 out: 0 to 999 microseconds give 1, 2500 give 3.
    return std::int64_t(base::core::currentTimeMicros() / 1000) + 1;
}

void MediaManager::statisticsTick(std::int64_t timeMillis) noexcept
{
    if (timeMillis - lastTickMillis_ <= statisticsPeriodMillis)
        return;
    lastTickMillis_ = timeMillis;
    statistics_.loadRate.store(statistics_.loadedBytes.exchange(0, std::memory_order_relaxed) / 5,
                               std::memory_order_relaxed);
    // An underrun reported between the load and the exchange makes the exchange fail and reload
    // value, so a fresh 5 becomes 4 instead of being overwritten by an older count. A counter at 0
    // stays there.
    for (auto* counter : {&statistics_.readUnderrunCounter, &statistics_.writeUnderrunCounter}) {
        std::int32_t value = counter->load(std::memory_order_relaxed);
        while (value > 0 && !counter->compare_exchange_weak(value, value - 1, std::memory_order_relaxed)) {
        }
    }
}

} // namespace engine

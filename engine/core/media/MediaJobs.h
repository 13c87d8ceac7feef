#pragma once

#include "engine/core/media/MediaJob.h"
#include "engine/core/media/SampleStream.h"

#include "base/core/SmartPtr.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace engine {

class MediaItem;
class MediaManager;

// Adds a new item to the list that the queue services.
class AddToMediaQueItemListJob final : public MediaJob
{
public:
    AddToMediaQueItemListJob(MediaManager& manager, MediaItem* item) noexcept : manager_(manager), item_(item)
    {
    }
    void run() override;

private:
    MediaManager& manager_;
    MediaItem* item_;
};

// Drops the job's reference to a stream: the stream dies here when it was the last.
class DeleteStreamJob final : public MediaJob
{
public:
    explicit DeleteStreamJob(base::core::SmartPtr<SampleStream> stream) noexcept : stream_(std::move(stream))
    {
    }
    void run() override { stream_.reset(); }

private:
    base::core::SmartPtr<SampleStream> stream_;
};

// Polls a file still being recorded.
class PollRecordingSampleJob final : public MediaJob
{
public:
    explicit PollRecordingSampleJob(base::core::SmartPtr<SampleStream> stream) noexcept
        : stream_(std::move(stream))
    {
    }
    void run() override
    {
        stream_->pollRecording();
        stream_.reset();
    }

private:
    base::core::SmartPtr<SampleStream> stream_;
};

// Hands a prime location's snapshot to its stream (add: its first; update: in place of the one it
// had) or takes its snapshots off (remove: the blocks only it wanted start their delay). The job
// holds a counted reference to the stream, so that the stream outlives it whatever its other
// holders do.
//
// A job of a location's fixed set is made idle with the set and claimed by the poster for each
// post; when the queue is done with it, it goes back to the set instead of being freed, so the
// audio thread posts without allocating.
class ReferrerJob final : public MediaJob
{
public:
    enum Kind : std::int32_t {
        add,
        update,
        remove,
    };

    // A job from the heap.
    ReferrerJob(Kind kind, base::core::SmartPtr<SampleStream> stream, const SamplePrimeLocation* location,
                BlockLevelSnapshot snapshot = {}) noexcept
        : kind_(kind), stream_(std::move(stream)), location_(location), snapshot_(std::move(snapshot))
    {
    }
    // An idle job of a fixed set.
    ReferrerJob() noexcept : pooled_(true) {}

    // Takes an idle job of a set for the next post: false while the queue still has it.
    bool claim() noexcept
    {
        bool idle = false;
        return busy_.compare_exchange_strong(idle, true, std::memory_order_acquire);
    }
    // Fills a claimed job. Allocates nothing when the snapshot holds no level bytes.
    void set(Kind kind, base::core::SmartPtr<SampleStream> stream, const SamplePrimeLocation* location,
             BlockLevelSnapshot snapshot) noexcept
    {
        kind_ = kind;
        stream_ = std::move(stream);
        location_ = location;
        snapshot_ = std::move(snapshot);
    }
    Kind kind() const noexcept { return kind_; }
    bool isBusy() const noexcept { return busy_.load(std::memory_order_acquire); }

    void run() override
    {
        stream_->lock();
        if (kind_ != add)
            stream_->removeSnapshot(location_, kind_ == remove);
        if (kind_ != remove)
            stream_->addSnapshot(std::move(snapshot_));
        stream_->unlock();
    }

protected:
    void dispose() noexcept override
    {
        if (!pooled_) {
            MediaJob::dispose();
            return;
        }
        stream_.reset(); // the stream may die here, on the queue
        snapshot_ = {};
        busy_.store(false, std::memory_order_release);
    }

private:
    Kind kind_ = remove;
    base::core::SmartPtr<SampleStream> stream_;
    const SamplePrimeLocation* location_ = nullptr;
    BlockLevelSnapshot snapshot_;
    bool pooled_ = false;
    std::atomic<bool> busy_{false};
};

} // namespace engine

#pragma once

#include "engine/core/media/MediaJob.h"
#include "engine/core/media/SampleStream.h"

#include "base/core/SmartPtr.h"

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

// Hands a prime location's first snapshot to its stream. The jobs that name a stream hold a
// counted reference to it, so that it outlives them whatever its other holders do.
class AddReferrerJob final : public MediaJob
{
public:
    AddReferrerJob(base::core::SmartPtr<SampleStream> stream,
                   std::unique_ptr<BlockLevelSnapshot> snapshot) noexcept
        : stream_(std::move(stream)), snapshot_(std::move(snapshot))
    {
    }
    void run() override
    {
        stream_->lock();
        stream_->addSnapshot(std::move(snapshot_));
        stream_->unlock();
    }

private:
    base::core::SmartPtr<SampleStream> stream_;
    std::unique_ptr<BlockLevelSnapshot> snapshot_;
};

// Replaces the snapshot of the prime location that the new one describes.
class UpdateReferrerJob final : public MediaJob
{
public:
    UpdateReferrerJob(base::core::SmartPtr<SampleStream> stream,
                      std::unique_ptr<BlockLevelSnapshot> snapshot) noexcept
        : stream_(std::move(stream)), snapshot_(std::move(snapshot))
    {
    }
    void run() override
    {
        stream_->lock();
        stream_->removeSnapshot(snapshot_->location, false);
        stream_->addSnapshot(std::move(snapshot_));
        stream_->unlock();
    }

private:
    base::core::SmartPtr<SampleStream> stream_;
    std::unique_ptr<BlockLevelSnapshot> snapshot_;
};

// Takes a prime location's snapshots off its stream: the blocks only it wanted start their delay.
class RemoveReferrerJob final : public MediaJob
{
public:
    RemoveReferrerJob(base::core::SmartPtr<SampleStream> stream, const SamplePrimeLocation* location) noexcept
        : stream_(std::move(stream)), location_(location)
    {
    }
    void run() override
    {
        stream_->lock();
        stream_->removeSnapshot(location_, true);
        stream_->unlock();
    }

private:
    base::core::SmartPtr<SampleStream> stream_;
    const SamplePrimeLocation* location_;
};

} // namespace engine

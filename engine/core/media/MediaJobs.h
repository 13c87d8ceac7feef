#pragma once

#include "engine/core/media/MediaJob.h"
#include "engine/core/media/SampleStream.h"

#include "base/core/SmartPtr.h"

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

} // namespace engine

#pragma once

#include "engine/core/media/SampleStream.h"

#include "base/core/SmartPtr.h"
#include "base/core/String.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace engine {

class MediaItem;
class MediaJob;
class MediaManager;

// One user's hold on a media item: its address is what the item's referrer list holds.
struct MediaItemReference
{
    MediaItem* item;
};

// The engine's one representative of an audio file that the document plays, shared by all its
// users: loaded when the first user arrives, unloaded when the last goes. Made and kept by the
// MediaManager until it goes; references are taken and released on the model thread.
class MediaItem
{
public:
    enum State : std::int32_t {
        notLoaded = 0,
        loaded = 1,
        failedToLoad = 3,
    };

    MediaItem(MediaManager& manager, base::core::String path, std::uint64_t offset) noexcept
        : manager_(manager), path_(std::move(path)), offset_(offset)
    {
    }
    MediaItem(const MediaItem&) = delete;
    MediaItem& operator=(const MediaItem&) = delete;
    virtual ~MediaItem() = default;

    virtual SampleStream* getStream() const noexcept { return nullptr; }
    // Appends the handle; loads the item when it is the first.
    virtual void addReference(MediaItemReference* handle);
    // Removes the first equal handle (one not held changes nothing); unloads the item when it was
    // the last.
    virtual void removeReference(MediaItemReference* handle);
    virtual void load() = 0;
    virtual void unload() = 0;
    // Hands the job to the manager (see MediaManager::postJob).
    virtual void postJob(std::unique_ptr<MediaJob> job);

    const base::core::String& path() const noexcept { return path_; }
    std::uint64_t offset() const noexcept { return offset_; }
    State state() const noexcept { return state_; }
    std::size_t referenceCount() const noexcept { return referrers_.size(); }
    MediaManager& manager() const noexcept { return manager_; }

protected:
    State state_ = notLoaded;

private:
    MediaManager& manager_;
    std::vector<MediaItemReference*> referrers_;
    base::core::String path_;
    std::uint64_t offset_;
};

// A sample file: while loaded it holds the stream that reads the file, which dies on the queue
// side after every job posted before the unload has run.
class SampleMediaItem final : public MediaItem
{
public:
    using MediaItem::MediaItem;
    ~SampleMediaItem() override;

    // The loaded stream or null; the queue's housekeeping reads it too, under the media lock.
    SampleStream* getStream() const noexcept override { return published_.load(std::memory_order_acquire); }
    // Opens the stream; a file that cannot be read as WAV leaves the item failed, without a stream.
    void load() override;
    void unload() override;
    // Services the stream's blocks now, under its spin lock.
    void serviceNow(std::int64_t timeMillis);

private:
    base::core::SmartPtr<SampleStream> stream_; // model thread
    bool failureReported_ = false;              // model thread: a failed load is said once
    // stream_ as the queue may see it: cleared before the stream's deletion job is posted, so a
    // pass that has run that job no longer finds the stream.
    std::atomic<SampleStream*> published_{nullptr};
};

} // namespace engine

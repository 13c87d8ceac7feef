#include "engine/core/media/MediaItem.h"

#include "engine/core/media/MediaJobs.h"
#include "engine/core/media/MediaManager.h"

#include "base/core/Exception.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>

namespace engine {

void MediaItem::addReference(MediaItemReference* handle)
{
    referrers_.push_back(handle);
    if (referrers_.size() == 1)
        load();
}

void MediaItem::removeReference(MediaItemReference* handle)
{
    const auto found = std::find(referrers_.begin(), referrers_.end(), handle);
    if (found == referrers_.end())
        return;
    referrers_.erase(found);
    if (referrers_.empty())
        unload();
}

void MediaItem::postJob(std::unique_ptr<MediaJob> job)
{
    manager_.postJob(std::move(job));
}

SampleMediaItem::~SampleMediaItem() = default;

void SampleMediaItem::load()
{
    stream_ = base::core::SmartPtr<SampleStream>::fromNew(new SampleStream(this));
    try {
        stream_->open(path(), offset());
        published_.store(stream_.get(), std::memory_order_release);
        state_ = loaded;
    } catch (const base::core::IOException& failure) {
        // Not a readable WAV file (missing, empty, malformed, a folder): the item stays without a
        // stream, and plays as silence, until its users come again. The console hears it once.
        stream_.reset();
        state_ = failedToLoad;
        if (!failureReported_) {
            failureReported_ = true;
            const std::string line =
                "Could not load sample \"" + path().toUtf8() + "\": " + failure.getMessage().toUtf8() + "\n";
            std::fputs(line.c_str(), stderr);
            std::fflush(stderr);
        }
    }
}

void SampleMediaItem::unload()
{
    published_.store(nullptr, std::memory_order_release);
    // The item's own reference goes with the job, so that the stream dies on the queue side.
    if (stream_)
        postJob(std::make_unique<DeleteStreamJob>(std::move(stream_)));
    state_ = notLoaded;
}

void SampleMediaItem::serviceNow(std::int64_t timeMillis)
{
    std::lock_guard media(manager().mediaLock());
    SampleStream* stream = getStream();
    if (!stream)
        return;
    stream->lock();
    stream->serviceReporting(timeMillis);
    stream->unlock();
}

} // namespace engine

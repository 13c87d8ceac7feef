#include "engine/core/media/SamplePrimeLocation.h"

#include "engine/core/media/MediaJobs.h"

namespace engine {

namespace {

void deleteLocation(void* location)
{
    delete static_cast<SamplePrimeLocation*>(location);
}

// Marks the stream and posts a referrer job, which holds a reference of its own; with the queue
// stopped the blocks are serviced here. While the queue runs, the stream is not touched after the
// post and the caller's reference goes before it, so the stream can only die on the queue.
void postAndServe(base::core::SmartPtr<SampleStream> stream, std::unique_ptr<MediaJob> job)
{
    stream->setNeedsService();
    SampleStream& target = *stream;
    if (target.isQueueRunning()) {
        stream.reset();
        target.postJob(std::move(job));
        return;
    }
    target.postJob(std::move(job));
    target.serviceNow();
}

} // namespace

void SamplePrimeLocation::detachStream()
{
    if (!stream_)
        return;
    auto job = std::make_unique<RemoveReferrerJob>(stream_, this);
    postAndServe(std::move(stream_), std::move(job));
}

void SamplePrimeLocation::setStream(SampleStream* stream)
{
    if (stream == stream_.get())
        return;
    detachStream();
    stream_.assign(stream);
    if (!stream)
        return;
    postAndServe(stream_, std::make_unique<AddReferrerJob>(stream_, stream->makeSnapshot(*this)));
}

void SamplePrimeLocation::update()
{
    if (!stream_)
        return;
    postAndServe(stream_, std::make_unique<UpdateReferrerJob>(stream_, stream_->makeSnapshot(*this)));
}

void SamplePrimeLocation::retire()
{
    base::core::SmartPtr<SampleStream> keep = stream_;
    detachStream();
    retired_.store(true, std::memory_order_release);
    if (!keep) {
        delete this; // no job of a stream names it any more
        return;
    }
    // Deleted after its removal job; the last reference of this side goes through the queue too.
    SampleStream& stream = *keep;
    stream.postJob(std::make_unique<DeleteAnythingJob>(&deleteLocation, this));
    stream.postJob(std::make_unique<DeleteStreamJob>(std::move(keep)));
}

} // namespace engine

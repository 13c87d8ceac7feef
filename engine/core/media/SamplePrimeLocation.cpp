#include "engine/core/media/SamplePrimeLocation.h"

#include "engine/core/media/MediaJobs.h"

namespace engine {

namespace {

void deleteLocation(void* location)
{
    delete static_cast<SamplePrimeLocation*>(location);
}

} // namespace

void SamplePrimeLocation::detachStream()
{
    if (!stream_)
        return;
    base::core::SmartPtr<SampleStream> old = std::move(stream_);
    old->postJob(std::make_unique<RemoveReferrerJob>(old, this));
    old->setNeedsService();
    if (!old->isQueueRunning())
        old->serviceNow();
}

void SamplePrimeLocation::setStream(SampleStream* stream)
{
    if (stream == stream_.get())
        return;
    detachStream();
    stream_.assign(stream);
    if (!stream)
        return;
    stream->postJob(std::make_unique<AddReferrerJob>(stream_, stream->makeSnapshot(*this)));
    stream->setNeedsService();
    if (!stream->isQueueRunning())
        stream->serviceNow();
}

void SamplePrimeLocation::update()
{
    if (!stream_)
        return;
    stream_->postJob(std::make_unique<UpdateReferrerJob>(stream_, stream_->makeSnapshot(*this)));
    stream_->setNeedsService();
    if (!stream_->isQueueRunning())
        stream_->serviceNow();
}

void SamplePrimeLocation::retire()
{
    SampleStream* last = stream_.get();
    base::core::SmartPtr<SampleStream> keep(last); // the deletion goes through the same queue
    detachStream();
    retired_.store(true, std::memory_order_release);
    if (keep)
        keep->postJob(std::make_unique<DeleteAnythingJob>(&deleteLocation, this));
    else
        delete this;
}

} // namespace engine

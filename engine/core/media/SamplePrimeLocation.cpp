#include "engine/core/media/SamplePrimeLocation.h"

#include "engine/core/media/MediaManager.h"
#include "engine/core/runtime/SliceScope.h"

#include <algorithm>

namespace engine {

namespace {

void deleteLocation(void* location)
{
    delete static_cast<SamplePrimeLocation*>(location);
}

} // namespace

BlockLevelSnapshot SamplePrimeLocation::snapshotOf(std::int32_t blockCount) const
{
    BlockLevelSnapshot snapshot;
    snapshot.levels.resize(std::size_t(std::max(blockCount, 0)));
    for (std::int32_t i = 0; i < blockCount; ++i)
        snapshot.levels[std::size_t(i)] = std::uint8_t(std::clamp(wantedLevel(i), 0, 2));
    return snapshot;
}

std::unique_ptr<ReferrerJob> SamplePrimeLocation::newJob()
{
    return std::make_unique<ReferrerJob>(ReferrerJob::remove, nullptr, this);
}

bool SamplePrimeLocation::post(SampleStream& stream, std::unique_ptr<MediaJob>& job)
{
    stream.postJob(std::move(job));
    return true;
}

void SamplePrimeLocation::setStream(SampleStream* stream)
{
    if (stream == target_ && !pending_)
        return;
    target_ = stream;
    sync();
}

void SamplePrimeLocation::update()
{
    dirty_ = true;
    sync();
}

// Marks the stream for service and posts (wait: through this class's own post, which waits for
// room). With the queue stopped the job has run on this thread and the blocks are serviced here.
// While the queue runs, a stream this side leaves is not touched after the post and this side's
// reference goes before it, so that it can only die on the queue. A refused job goes back to its
// set with its reference, and this side keeps its own.
bool SamplePrimeLocation::send(SampleStream& stream, std::unique_ptr<ReferrerJob> job, bool wait)
{
    stream.setNeedsService();
    queue_ = stream.manager();
    const bool leaving = job->kind() == ReferrerJob::remove;
    const bool serve = !stream.isQueueRunning();
    base::core::SmartPtr<SampleStream> alive = serve ? base::core::SmartPtr<SampleStream>(&stream) : nullptr;
    if (leaving)
        stream_.reset(); // the job holds one
    std::unique_ptr<MediaJob> posted = std::move(job);
    if (!(wait ? SamplePrimeLocation::post(stream, posted) : post(stream, posted))) {
        if (leaving)
            stream_.assign(&stream);
        return false;
    }
    if (!leaving)
        stream_.assign(&stream);
    if (serve) {
        // The queue is stopped (offline work): the caller serves the stream itself, under the media
        // lock, by design; a watch on slice threads lets it.
        SliceScope::Suspension offline;
        stream.serviceNow();
    }
    return true;
}

bool SamplePrimeLocation::sync()
{
    pending_ = true;
    if (stream_ && stream_.get() != target_) {
        std::unique_ptr<ReferrerJob> job = newJob();
        if (!job)
            return false;
        SampleStream& left = *stream_;
        job->set(ReferrerJob::remove, stream_, this, {});
        if (!send(left, std::move(job), false))
            return false;
    }
    if (target_ && (stream_.get() != target_ || dirty_)) {
        std::unique_ptr<ReferrerJob> job = newJob();
        if (!job)
            return false;
        job->set(stream_ ? ReferrerJob::update : ReferrerJob::add,
                 base::core::SmartPtr<SampleStream>(target_), this, target_->makeSnapshot(*this));
        if (!send(*target_, std::move(job), false))
            return false;
    }
    dirty_ = false;
    pending_ = false;
    return true;
}

void SamplePrimeLocation::retire()
{
    target_ = nullptr;
    base::core::SmartPtr<SampleStream> keep = stream_;
    if (stream_) {
        SampleStream& left = *stream_;
        send(left, std::make_unique<ReferrerJob>(ReferrerJob::remove, stream_, this), true);
    }
    retired_.store(true, std::memory_order_release);
    // Deleted after every job of its own that a queue may still hold; the last reference of this
    // side goes through the queue too.
    MediaManager* queue = keep ? keep->manager() : queue_;
    if (!queue) {
        delete this; // every job of its own has run
        return;
    }
    queue->postJob(std::make_unique<DeleteAnythingJob>(&deleteLocation, this));
    if (keep)
        queue->postJob(std::make_unique<DeleteStreamJob>(std::move(keep)));
}

BlockLevelSnapshot SimpleSamplePrimeLocation::snapshotOf(std::int32_t blockCount) const noexcept
{
    BlockLevelSnapshot snapshot;
    snapshot.runFirst = std::max(firstBlock, 0);
    snapshot.runLast = std::min(lastBlock, blockCount - 1);
    snapshot.runLevel = wantedLevel(firstBlock);
    return snapshot;
}

std::unique_ptr<ReferrerJob> SimpleSamplePrimeLocation::newJob() noexcept
{
    for (ReferrerJob& job : jobs_)
        if (job.claim())
            return std::unique_ptr<ReferrerJob>(&job);
    return nullptr;
}

bool SimpleSamplePrimeLocation::post(SampleStream& stream, std::unique_ptr<MediaJob>& job)
{
    return stream.tryPostJob(job);
}

} // namespace engine

#pragma once

#include "engine/core/media/MediaJobs.h"
#include "engine/core/media/SampleStream.h"

#include "base/core/SmartPtr.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace engine {

class MediaManager;

// One user's statement of which blocks of one stream it needs in memory, and at which level. Every
// change builds a fresh snapshot on the owner's thread and posts it to the stream's queue; the
// stream never reads the location itself. The owner never deletes a location: it lets it go
// (SimpleSamplePrimeLocation::release, or its own retirement), and the location is deleted on the
// queue after its last job.
//
// A change that cannot be posted at once (only a location on the audio thread meets that: the
// queue's ring or its own set of jobs full) is kept and posted by the owner's next setStream or
// update; until then the queue side keeps what it had.
class SamplePrimeLocation
{
public:
    SamplePrimeLocation() = default;
    SamplePrimeLocation(const SamplePrimeLocation&) = delete;
    SamplePrimeLocation& operator=(const SamplePrimeLocation&) = delete;
    virtual ~SamplePrimeLocation() = default;

    // 0 not wanted, 1 samples, 2 samples and subbands. Owner's thread.
    virtual std::int32_t wantedLevel(std::int64_t block) const noexcept = 0;
    // What it wants of a stream of blockCount blocks; the default asks wantedLevel block by block.
    virtual BlockLevelSnapshot snapshotOf(std::int32_t blockCount) const;

    // Moves the location's snapshot from the current stream to stream (either may be null).
    void setStream(SampleStream* stream);
    // Posts a fresh snapshot; the owner calls it after every change of what wantedLevel answers.
    void update();
    // The stream the owner set last.
    SampleStream* stream() const noexcept { return target_; }
    // A change waits for room on the queue.
    bool isPending() const noexcept { return pending_; }
    bool isRetired() const noexcept { return retired_.load(std::memory_order_acquire); }

protected:
    // Takes the snapshot off the stream, drops the stream and posts the location's own deletion
    // after that: the owner must not touch the location afterwards. The owner's thread may wait
    // for room on the queue here.
    void retire();
    // A job for the next post, or null when none is free now. The default makes one on the heap.
    virtual std::unique_ptr<ReferrerJob> newJob();
    // Hands the job to the stream's queue. The default waits for room; false keeps the job with the
    // caller.
    virtual bool post(SampleStream& stream, std::unique_ptr<MediaJob>& job);

private:
    // Brings the queue side to what the owner set: a removal for a stream left, the snapshot for
    // the current one. False when a post had to wait (pending).
    bool sync();
    bool send(SampleStream& stream, std::unique_ptr<ReferrerJob> job, bool wait);

    base::core::SmartPtr<SampleStream> stream_; // the stream that has (or is sent) our snapshot
    SampleStream* target_ = nullptr;            // the owner's; alive while set (the owner's item)
    MediaManager* queue_ = nullptr;             // the last queue that got a job of ours
    bool dirty_ = false;
    bool pending_ = false;
    std::atomic<bool> retired_{false};
};

// Wants one run of blocks, firstBlock to lastBlock: samples with bit 0 of flags, subbands too with
// bit 1. Its owner (a player on the audio thread) sets the fields and calls update; setStream and
// update allocate nothing, block nothing and post at most two jobs, from a fixed set of its own.
// Created and released on the model thread.
class SimpleSamplePrimeLocation final : public SamplePrimeLocation
{
public:
    enum Flags : std::int32_t {
        wantsSamples = 1,
        wantsSubbands = 2,
    };
    // Jobs in flight at once; one more waits for the queue to give one back.
    static constexpr std::size_t jobCount = 8;

    std::int32_t wantedLevel(std::int64_t block) const noexcept override
    {
        if (block < firstBlock || block > lastBlock)
            return 0;
        return (flags & wantsSubbands) ? 2 : (flags & wantsSamples) ? 1 : 0;
    }
    BlockLevelSnapshot snapshotOf(std::int32_t blockCount) const noexcept override;
    // The owner is done with it.
    void release() { retire(); }

    std::int32_t flags = 0;
    std::int64_t startFrame = 0; // the frame range the owner asked for, kept for its comparisons
    std::int64_t endFrame = 0;
    std::int32_t firstBlock = -1;
    std::int32_t lastBlock = -1;

protected:
    std::unique_ptr<ReferrerJob> newJob() noexcept override;
    bool post(SampleStream& stream, std::unique_ptr<MediaJob>& job) override;

private:
    ~SimpleSamplePrimeLocation() override = default;

    std::array<ReferrerJob, jobCount> jobs_;
};

} // namespace engine

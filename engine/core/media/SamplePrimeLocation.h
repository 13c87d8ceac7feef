#pragma once

#include "engine/core/media/SampleStream.h"

#include "base/core/SmartPtr.h"

#include <atomic>
#include <cstdint>

namespace engine {

// One user's statement of which blocks of one stream it needs in memory, and at which level. Every
// change builds a fresh snapshot on the owner's thread and posts it to the stream's queue; the
// stream never reads the location itself. The owner never deletes a location: it lets it go
// (SimpleSamplePrimeLocation::release, or its own retirement), and the location is deleted on the
// queue after its removal job.
class SamplePrimeLocation
{
public:
    SamplePrimeLocation() = default;
    SamplePrimeLocation(const SamplePrimeLocation&) = delete;
    SamplePrimeLocation& operator=(const SamplePrimeLocation&) = delete;
    virtual ~SamplePrimeLocation() = default;

    // 0 not wanted, 1 samples, 2 samples and subbands. Owner's thread.
    virtual std::int32_t wantedLevel(std::int64_t block) const noexcept = 0;

    // Moves the location's snapshot from the current stream to stream (either may be null).
    void setStream(SampleStream* stream);
    // Posts a fresh snapshot; the owner calls it after every change of what wantedLevel answers.
    void update();
    SampleStream* stream() const noexcept { return stream_.get(); }
    bool isRetired() const noexcept { return retired_.load(std::memory_order_acquire); }

protected:
    // Takes the snapshot off the stream, drops the stream and posts the location's own deletion
    // after that: the owner must not touch the location afterwards.
    void retire();

private:
    void detachStream();

    base::core::SmartPtr<SampleStream> stream_;
    std::atomic<bool> retired_{false};
};

// Wants one run of blocks, firstBlock to lastBlock: samples with bit 0 of flags, subbands too with
// bit 1. Its owner (a player) sets the fields and calls update.
class SimpleSamplePrimeLocation final : public SamplePrimeLocation
{
public:
    enum Flags : std::int32_t {
        wantsSamples = 1,
        wantsSubbands = 2,
    };

    std::int32_t wantedLevel(std::int64_t block) const noexcept override
    {
        if (block < firstBlock || block > lastBlock)
            return 0;
        return (flags & wantsSubbands) ? 2 : (flags & wantsSamples) ? 1 : 0;
    }
    // The owner is done with it.
    void release() { retire(); }

    std::int32_t flags = 0;
    std::int64_t startFrame = 0; // the frame range the owner asked for, kept for its comparisons
    std::int64_t endFrame = 0;
    std::int32_t firstBlock = -1;
    std::int32_t lastBlock = -1;

private:
    ~SimpleSamplePrimeLocation() override = default;
};

} // namespace engine

#pragma once

#include "engine/core/media/MediaManager.h"
#include "engine/core/media/SamplePrimeLocation.h"

#include "base/core/String.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kvl::mirror {

// The blocks that the document's sample reference prime location wants: a set of block indices
// (most significant bit first: block i is bit 7 - i % 8 of byte i / 8), at level 2 with
// wantSubbands, else 1. Model thread; deleted on the queue after its removal job.
class SampleReferencePrimeLocationLocation final : public engine::SamplePrimeLocation
{
public:
    // A set without a stream that bounds it holds at most this many blocks (over 12 days at 96 kHz).
    static constexpr std::int64_t unboundedBlockLimit = std::int64_t(1) << 24;

    std::int32_t wantedLevel(std::int64_t block) const noexcept override
    {
        if (block < 0 || block >= capacity_ || !(bits_[std::size_t(block >> 3)] & (0x80u >> (block & 7))))
            return 0;
        return wantSubbands ? 2 : 1;
    }

    // Takes the pairs of first and last block (inclusive) as the set, and posts an update when it
    // changed. Empty, the set clears (and the stream lets its blocks go). Refused, with the old set
    // kept: an odd count, a negative, descending or overlapping pair, a last block at or past
    // blockLimit. Returns the refusal, empty when taken.
    std::string setBlockRanges(std::span<const std::int32_t> ranges, std::int64_t blockLimit);
    // The limit for the stream the location refers to, or would: its block count once its file is
    // complete, unboundedBlockLimit while it grows or without one.
    static std::int64_t blockLimitOf(const engine::SampleStream* stream) noexcept;
    std::int64_t capacity() const noexcept { return capacity_; }
    void retireLocation() { retire(); }

    bool wantSubbands = false;

private:
    ~SampleReferencePrimeLocationLocation() override = default;

    std::vector<std::uint8_t> bits_;
    std::int64_t capacity_ = 0;
};

// The engine side of the model class "sample_reference_prime_location": through it the
// application states which block ranges of a referenced sample file the engine holds, and whether
// with subbands. The model object holds one and calls it from its after-read operation and its
// apply hooks, on the model thread. Bad values from the application are reported on standard
// error, one line each, and change nothing.
class SampleReferencePrimeLocationNode
{
public:
    explicit SampleReferencePrimeLocationNode(engine::MediaManager& media);
    // Takes the snapshot off the stream, releases the media item and lets the location go: the
    // jobs run in that order.
    ~SampleReferencePrimeLocationNode();
    SampleReferencePrimeLocationNode(const SampleReferencePrimeLocationNode&) = delete;
    SampleReferencePrimeLocationNode& operator=(const SampleReferencePrimeLocationNode&) = delete;

    // After the object was read: the file of localPlaybackPath (when set) becomes the media item,
    // acquired before the old one is released so that an unchanged file stays loaded, with the
    // ranges as the block set; then the subband wish. The path is looked at only here.
    void afterRead(const base::core::String& localPlaybackPath, std::span<const std::int32_t> ranges,
                   bool wantSubbandData);
    // The application set "interleaved_block_ranges" to a new value.
    void applyBlockRanges(std::span<const std::int32_t> ranges);
    // The application set "want_sub_band_data".
    void applyWantSubbandData(bool want);

    engine::MediaItemReference* mediaItem() const noexcept { return reference_; }
    const SampleReferencePrimeLocationLocation& location() const noexcept { return *location_; }

private:
    void setRanges(std::span<const std::int32_t> ranges, const engine::SampleStream* stream);

    engine::MediaManager& media_;
    SampleReferencePrimeLocationLocation* location_;
    engine::MediaItemReference* reference_ = nullptr;
};

} // namespace kvl::mirror

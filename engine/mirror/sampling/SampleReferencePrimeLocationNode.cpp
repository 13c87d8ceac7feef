/*
 * Turns the block ranges and the subband wish stated by the application into the levels that a
 * stream is asked to hold. Ranges are checked as a whole first, then written into a bit set, and
 * the location posts an update only if something changed. The node owns the media item reference
 * and passes its stream to the location, whose block count bounds the ranges.
 */
#include "engine/mirror/sampling/SampleReferencePrimeLocationNode.h"

#include "engine/core/media/MediaPath.h"

#include <algorithm>
#include <cstdio>

namespace kvl::mirror {

namespace {

void report(const std::string& line)
{
    std::fputs(("Sample reference prime location: " + line + "\n").c_str(), stderr);
}

// Returns the reason for the first bad pair, or an empty string. It changes nothing, so a refusal
// leaves the old set whole.
std::string checkRanges(std::span<const std::int32_t> ranges, std::int64_t blockLimit)
{
    if (ranges.size() % 2 != 0)
        return "odd count of block range bounds (" + std::to_string(ranges.size()) + ")";
    std::int64_t after = 0; // the first block that the next pair may start at
    for (std::size_t i = 0; i < ranges.size(); i += 2) {
        const std::int32_t first = ranges[i];
        const std::int32_t last = ranges[i + 1];
        // Appended piece by piece: g++ 12 (Release) misreads "(" + a temporary as overlapping copies.
        std::string pair("(");
        pair.append(std::to_string(first)).append(", ").append(std::to_string(last)).append(")");
        if (first < 0 || last < first)
            return "negative or descending block range " + pair;
        // Pairs may touch but not share a block: after (0, 2) a pair may start at 3, but not at 2.
        if (first < after)
            return "overlapping or unordered block range " + pair;
        if (last >= blockLimit)
            return "block range " + pair + " past the last block " + std::to_string(blockLimit - 1);
        after = std::int64_t(last) + 1;
    }
    return {};
}

} // namespace

std::int64_t SampleReferencePrimeLocationLocation::blockLimitOf(const engine::SampleStream* stream) noexcept
{
    return stream && !stream->isRecording() ? stream->blockCount() : unboundedBlockLimit;
}

std::string SampleReferencePrimeLocationLocation::setBlockRanges(std::span<const std::int32_t> ranges,
                                                                 std::int64_t blockLimit)
{
    std::string refusal = checkRanges(ranges, blockLimit);
    if (!refusal.empty())
        return refusal;
    bool changed = false;
    // The pairs are in order, so the last bound is the highest block. The capacity only grows; a
    // smaller set clears bits instead.
    if (!ranges.empty() && ranges.back() + std::int64_t(1) > capacity_) {
        capacity_ = ranges.back() + std::int64_t(1);
        bits_.resize(std::size_t(capacity_ / 8 + 1), 0);
        changed = true;
    }
    // Touches only bits that differ, so the same set again leaves changed false and posts nothing.
    // Block 5 is mask 0x04 of byte 0.
    const auto write = [&](std::int64_t from, std::int64_t to, bool on) { // [from, to)
        for (std::int64_t i = from; i < to; ++i) {
            std::uint8_t& byte = bits_[std::size_t(i >> 3)];
            const auto bit = std::uint8_t(0x80u >> (i & 7));
            if (bool(byte & bit) != on) {
                byte = std::uint8_t(on ? byte | bit : byte & ~bit);
                changed = true;
            }
        }
    };
    // Walks the whole capacity, clearing the gaps and setting the pairs. {0, 2, 5, 5} with
    // capacity 6 sets 0 to 2, clears 3 and 4, and sets 5.
    std::int64_t i = 0;
    for (std::size_t p = 0; p < ranges.size(); p += 2) {
        write(i, ranges[p], false);
        write(ranges[p], ranges[p + 1] + std::int64_t(1), true);
        i = ranges[p + 1] + std::int64_t(1);
    }
    write(i, capacity_, false);
    if (changed)
        update();
    return {};
}

SampleReferencePrimeLocationNode::SampleReferencePrimeLocationNode(engine::MediaManager& media)
    : media_(media), location_(new SampleReferencePrimeLocationLocation)
{
}

SampleReferencePrimeLocationNode::~SampleReferencePrimeLocationNode()
{
    location_->retireLocation();
    media_.releaseReference(reference_);
}

void SampleReferencePrimeLocationNode::setRanges(std::span<const std::int32_t> ranges,
                                                 const engine::SampleStream* stream)
{
    const std::string refusal =
        location_->setBlockRanges(ranges, SampleReferencePrimeLocationLocation::blockLimitOf(stream));
    if (!refusal.empty())
        report("interleaved block ranges refused, the old ones kept: " + refusal);
}

void SampleReferencePrimeLocationNode::afterRead(const base::core::String& localPlaybackPath,
                                                 std::span<const std::int32_t> ranges, bool wantSubbandData)
{
    if (!localPlaybackPath.isEmpty()) {
        const engine::MediaPath split = engine::splitMediaPath(localPlaybackPath);
        engine::MediaItemReference* acquired =
            split.namesMediaItem()
                ? media_.acquireSampleMediaItem(split.file, static_cast<std::uint64_t>(split.offset))
                : nullptr;
        if (!acquired)
            report("no sample file in the local playback path \"" + localPlaybackPath.toUtf8() + "\"");
        media_.releaseReference(reference_);
        reference_ = acquired;
        engine::SampleStream* stream = acquired ? acquired->item->getStream() : nullptr;
        // The limit has to come from the new stream, which the location does not have yet. Without
        // a stream the ranges are still taken, up to the unbounded limit.
        setRanges(ranges, stream);
        location_->setStream(stream);
    }
    // Applied even when the path is empty or names no file.
    applyWantSubbandData(wantSubbandData);
}

void SampleReferencePrimeLocationNode::applyBlockRanges(std::span<const std::int32_t> ranges)
{
    setRanges(ranges, location_->stream());
}

void SampleReferencePrimeLocationNode::applyWantSubbandData(bool want)
{
    if (want == location_->wantSubbands)
        return;
    location_->wantSubbands = want;
    location_->update();
}

} // namespace kvl::mirror

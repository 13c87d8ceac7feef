/*
 * Converts between frames and beats within one slice and derives the contexts for processors at
 * higher rates. Beat lookups prefer the per-frame tables; without one they extrapolate from tempo
 * and sample rate, or return the start time in frameAtBeat. A higher-rate context is a snapshot
 * that shares its source's table pointers, so it must be made after the source is filled, and
 * beatAtFrame and beatsBetween shift its frames down by rateShift.
 */
#include "engine/core/graph/BlockContext.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace engine {

double BlockContext::roundBeat(double beats)
{
    return std::floor(beats * 1048576.0 + 0.5) / 1048576.0;
}

BlockContext& BlockContext::copyFrom(const BlockContext& source)
{
    *this = source;
    // makeDoubleRate sets the link before copying, so keeping the copied pointer would make the
    // copy its own double-rate context.
    doubleRate = nullptr;
    return *this;
}

void BlockContext::makeDoubleRate(BlockContext* copy)
{
    doubleRate = copy;
    if (!copy)
        return;
    copy->copyFrom(*this);
    copy->frames = frames * 2;
    copy->samplePosition = samplePosition * 2;
    copy->rateShift = rateShift + 1;
    copy->processingDelay = processingDelay * 2;
    copy->sampleRate = sampleRate * 2;
    copy->rateReciprocal = 1.0 / (2 * sampleRate);
}

void BlockContext::makeRateContexts(BlockContext* copies, std::int32_t count)
{
    BlockContext* context = this;
    for (std::int32_t i = 0; i < count; ++i) {
        context->makeDoubleRate(&copies[i]);
        context = &copies[i];
    }
    // With count 0 the loop does not run, and this drops a link left from an earlier call.
    context->doubleRate = nullptr;
}

double BlockContext::beatAtFrame(std::int32_t frame) const
{
    if (beatTable)
        return beatTable[frame >> rateShift];
    return beatPosition + (isPlaying ? frame * tempo / 60 / sampleRate : 0.0);
}

double BlockContext::beatAtFrameWithJumps(std::int32_t frame) const
{
    for (std::int32_t i = 0; i < tickRecordCount; ++i) {
        // Dropping the low 8 bits matches a tick anywhere inside the frame: time 5248 (20 × 256 +
        // 128) belongs to frame 20.
        if (tickRecords[i].time >> 8 == frame)
            return tickRecords[i].beat;
    }
    return beatAtFrame(frame);
}

double BlockContext::beatsBetween(std::int32_t timeA, std::int32_t timeB) const
{
    const std::int32_t frameA = timeA >> 8;
    const std::int32_t frameB = timeB >> 8;
    if (frameA == 0 && frameB == frames)
        return beatsInSlice;
    // A carried event's time (0x80000000) lies before the slice: it must not index before a table.
    const std::int32_t start = std::clamp(frameA, 0, frames);
    const std::int32_t end = std::clamp(frameB, 0, frames);
    if (continuousBeatTable)
        return continuousBeatTable[end >> rateShift] - continuousBeatTable[start >> rateShift];
    // Frames of this context at this context's rate (a double-rate copy has both doubled).
    return isPlaying ? (end - start) * tempo / 60 / sampleRate : 0.0;
}

std::int32_t BlockContext::frameAtBeat(double beats, std::int32_t fromTime, std::int32_t toTime) const
{
    if (!continuousBeatTable)
        return fromTime;
    // The table is indexed by the given frames directly, without the rate shift.
    const std::int32_t from = std::max(fromTime >> 8, 0);
    const std::int32_t to = toTime >> 8;
    const double target = continuousBeatTable[from] + beats;
    // The table never decreases: narrow [low, high) to the last entry below the target.
    std::int32_t low = from;
    std::int32_t high = std::max(to, from + 1);
    // Low stays at from or on an entry below the target while the range halves: 0 to 1024 takes
    // six steps to reach 16, and the rest is scanned.
    while (high - low > 16) {
        const std::int32_t middle = low + (high - low) / 2;
        if (continuousBeatTable[middle] < target)
            low = middle;
        else
            high = middle;
    }
    std::int32_t frame = low;
    for (std::int32_t k = low + 1; k < high && continuousBeatTable[k] < target; ++k)
        frame = k;
    return frame * 256;
}

double BlockContext::applyGrooveOffset(double beat) const
{
    // trunc keeps the sign and the cosine is even, so with rate and amount 1 a beat of -0.25 also
    // moves later, to -0.1875.
    const double fraction = beat - std::trunc(beat);
    return beat +
           (0.5 - 0.5 * std::cos(2 * std::numbers::pi * shuffleRate * fraction)) * shuffleAmount * 0.125;
}

} // namespace engine

/*
 * Reduces two signals to min/max points in a pair of rings, watches the newest points for a
 * trigger, and copies frames of points to a record shared with a reader. The slice's settings are
 * taken first; then process goes sample by sample, closing a point when its step is full, asking
 * triggers while armed, counting down a capture, and calling publish when a frame is due. While
 * the reader has not freed the last frame, publish fails, and a complete frame then stays frozen
 * in the rings until it can be handed over.
 */
#include "engine/core/processors/analysis/Oscilloscope.h"

#include "engine/core/processors/analysis/MeterRecord.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace engine {
namespace {

using meter_record::store;

constexpr std::int32_t freeRunning = 2;

std::atomic_ref<std::uint8_t> frameState(std::byte* record) noexcept
{
    return std::atomic_ref<std::uint8_t>(*reinterpret_cast<std::uint8_t*>(record));
}

// Frames (or 1/256 frames) from a setting that may be anything: truncated, and kept within
// [low, high] (NaN gives low).
std::int32_t truncatedWithin(double value, std::int32_t low, std::int32_t high) noexcept
{
    if (!(value >= low))
        return low;
    return value >= high ? high : std::int32_t(value);
}

} // namespace

void Oscilloscope::process(const Slice& slice, std::byte* record) noexcept
{
    const double r = slice.rate;
    if (slice.hasTimeBase && slice.timeBase != timeBase_) {
        timeBase_ = slice.timeBase;
        // A point covers 2 × r / (t × 675) frames, at least one; a time base of 0 or below (or
        // not a number) leaves points of one frame.
        const double step = r * 512.0 / (double(timeBase_) * points);
        // At 48000 Hz and a time base of 1 this is 48000 × 512 / 675 = 36408.9, cut to 36408,
        // about 142 frames a point.
        step_ = timeBase_ > 0 ? truncatedWithin(step, 256, 1 << 30) : 256;
    }
    if (slice.hasMode)
        mode_ = slice.mode;
    if (slice.hasSlope)
        slope_ = slice.slope;
    if (slice.hasLevel)
        level_ = slice.level;
    if (slice.hasHoldOff) {
        holdOffLength_ = truncatedWithin(double(slice.holdOffSeconds) * r, 0, INT32_MAX);
        // A shortened setting also cuts a wait in progress; at 0 the scope arms at once.
        if (holdOffRemaining_ > holdOffLength_) {
            holdOffRemaining_ = holdOffLength_;
            if (holdOffRemaining_ == 0 && state_ == 3)
                state_ = 0;
        }
    }
    if (slice.showBChanged)
        showB_ = slice.showB;
    if (slice.hasScaleA)
        scaleA_ = slice.scaleA;
    if (slice.hasScaleB)
        scaleB_ = slice.scaleB;

    // A complete frame still waiting is offered again before any new sample. If that fails the
    // slice is dropped, because new points would overwrite the frame in the rings.
    if (state_ == 2 && !publish(record)) {
        restartCapture();
        return;
    }
    const float* a = slice.a->data();
    const float* b = slice.b->data();
    const std::int32_t strideA = slice.a->stride, strideB = slice.b->stride;
    std::int32_t consumedNotes = 0;
    for (std::int32_t i = 0; i < slice.frames; ++i) {
        const float va = a[std::int64_t(i) * strideA], vb = b[std::int64_t(i) * strideB];
        if (state_ == 3 && --holdOffRemaining_ <= 0) {
            holdOffRemaining_ = 0;
            state_ = 0;
        }
        if (restartMinMax_) {
            minA_ = maxA_ = va;
            minB_ = maxB_ = vb;
            restartMinMax_ = false;
        } else {
            if (va < minA_)
                minA_ = va;
            else if (va > maxA_)
                maxA_ = va;
            if (vb < minB_)
                minB_ = vb;
            else if (vb > maxB_)
                maxB_ = vb;
        }
        // The remainder carries over: a step of 3345 is 13.07 frames, so from a restart the first
        // point closes after 14 frames and the next after 13.
        position_ += 256;
        if (position_ < nextPoint_)
            continue;
        nextPoint_ += step_;
        ringA_[write_] = {minA_, maxA_};
        ringB_[write_] = {minB_, maxB_};
        write_ = write_ + 1 == points ? 0 : write_ + 1;
        if (state_ == 0) {
            bool noteOn = false;
            while (consumedNotes < slice.noteCount && (slice.notes[consumedNotes].time >> 8) <= i)
                noteOn = slice.notes[consumedNotes++].kind == 0 || noteOn;
            if (triggers(noteOn)) {
                holdOffRemaining_ = holdOffLength_;
                state_ = 1;
                // The trigger's own point is not counted, so the frame begins with the next one.
                toCapture_ = points;
            }
        } else if (state_ == 1 && --toCapture_ == 0) {
            state_ = 2;
        }
        // A time base of 440 offers a partial frame from 221 points on. Capture continues after
        // it, as publish leaves state 1 alone.
        const bool due = state_ == 2 || (state_ == 0 && mode_ == freeRunning) ||
                         (state_ == 1 && double(points - toCapture_) > double(timeBase_) * 0.5);
        if (due && !publish(record) && mode_ != freeRunning && state_ == 2) {
            restartCapture();
            return;
        }
        restartMinMax_ = true;
    }
}

bool Oscilloscope::triggers(bool noteOn) const noexcept
{
    // After a restart the ring still holds points from before the gap, so two new ones are needed
    // before they can be compared.
    if (position_ < 2 * std::int64_t(step_))
        return false;
    if (mode_ == 3)
        return noteOn;
    if (mode_ != 0 && mode_ != 1)
        return false;
    const Point* ring = mode_ == 0 ? ringA_ : ringB_;
    const Point& p = ring[(write_ + points - 2) % points];
    const Point& q = ring[(write_ + points - 1) % points];
    const float level = level_;
    // When both points span the level, the signal crosses it within each point and the slope
    // cannot be read, so the slope setting is not consulted.
    if (p.min < level && level < p.max && q.min < level && level < q.max)
        return true;
    if (slope_ == 0)
        return p.max <= level && level < q.min;
    if (slope_ == 1)
        return q.max < level && level <= p.min;
    return false;
}

bool Oscilloscope::publish(std::byte* record) noexcept
{
    if (!record)
        return false;
    store(record, 8, scaleA_);
    store(record, 12, scaleB_);
    store<std::uint8_t>(record, 1, showB_ ? 1 : 0);
    auto stateByte = frameState(record);
    if (stateByte.load(std::memory_order_acquire) != 0)
        return false;
    stateByte.store(1, std::memory_order_relaxed);
    store<std::uint8_t>(record, 2, std::uint8_t(mode_));
    store(record, 4, level_);
    std::int32_t count = points, start = 0;
    // With 454 points still to come, the frame is the newest 221, which start 454 places after the
    // oldest.
    if (state_ == 1) {
        count = points - toCapture_;
        start = toCapture_;
    }
    store(record, 16, count);
    const std::int32_t first = (write_ + start) % points;
    // The frame may wrap round the ring's end: 221 points from index 600 are 75 there and 146 from
    // index 0.
    const std::int32_t before = std::min(count, points - first);
    std::memcpy(record + pointsAOffset, ringA_ + first, sizeof(Point) * std::size_t(before));
    std::memcpy(record + pointsAOffset + before * 8, ringA_, sizeof(Point) * std::size_t(count - before));
    std::memcpy(record + pointsBOffset, ringB_ + first, sizeof(Point) * std::size_t(before));
    std::memcpy(record + pointsBOffset + before * 8, ringB_, sizeof(Point) * std::size_t(count - before));
    stateByte.store(2, std::memory_order_release);
    if (state_ == 2)
        state_ = holdOffRemaining_ > 0 ? 3 : 0;
    return true;
}

void Oscilloscope::restartCapture() noexcept
{
    nextPoint_ = step_;
    restartMinMax_ = true;
    position_ = 0;
}

void Oscilloscope::restart(std::byte* record) noexcept
{
    position_ = 0;
    nextPoint_ = step_;
    // Leaving state 1 first makes publish offer the whole ring instead of a partial frame.
    state_ = 0;
    toCapture_ = 0;
    holdOffLength_ = holdOffRemaining_ = 0;
    publish(record);
}

} // namespace engine

/*
 * Runs bent value segments along musical time, alone or as a set of five per key. Changes enter
 * through schedule, wait in the ring and replace the segment when rendering or advancing reaches
 * their frame; what is left at the end of a slice is renumbered for the next one. Each slice
 * should therefore go through one of renderBlock, advanceBlock or a rising series of advance
 * calls, since each of them moves the position. NoteExpressionRamps routes note events to the
 * ramps and writes their state back out as events.
 */
#include "engine/core/processors/expression/ValueRamp.h"

#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/dsp/InterpolationTables.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/EventBuffer.h"

#include <algorithm>

namespace engine {

double beatsOfFrame(const BlockContext& context, std::int32_t frame) noexcept
{
    if (!context.isPlaying)
        return context.beatsPerSample;
    // One table entry serves 2^rateShift frames: with a shift of 1, frames 6 and 7 both read entry
    // 3.
    if (context.beatsPerFrameTable)
        return context.beatsPerFrameTable[frame >> context.rateShift];
    return context.tempo / 60 / context.sampleRate;
}

void ValueRamp::schedule(std::int32_t frame, float from, float to, float position, float rate,
                         float curve) noexcept
{
    schedule(frame, Segment{from, to, position, rate, curve});
}

// Changes must arrive in rising frame order, because only the oldest entry is compared with the
// current frame: a change for frame 3 queued behind one for frame 10 waits until frame 10. A
// change at frame 0 or before leaves the ring alone, so those pending still follow it.
void ValueRamp::schedule(std::int32_t frame, const Segment& s) noexcept
{
    if (frame <= 0) {
        segment = s;
        dirty = true;
        return;
    }
    // One slot stays empty, since equal indices mean an empty ring. With frames 1 to 9 scheduled
    // in turn, the eighth call takes change 1 and the ninth change 2, leaving 3 to 9 pending.
    if (pendingCount() == ringSize - 1)
        takeOldest();
    ring[writeIndex] = {frame, s};
    writeIndex = (writeIndex + 1) % ringSize;
}

void ValueRamp::set(const Segment& s) noexcept
{
    segment = s;
    readIndex = writeIndex;
    dirty = true;
}

void ValueRamp::takeOldest() noexcept
{
    segment = ring[readIndex].segment;
    readIndex = (readIndex + 1) % ringSize;
    dirty = true;
}

float ValueRamp::currentValue() noexcept
{
    if (dirty) {
        double s = segment.position;
        // The bend applies strictly between the ends; elsewhere the line simply continues, so from
        // 0, to 1 at position 1.5 gives 1.5.
        if (s > 0 && s < 1)
            s = bendCurve(segment.position, segment.curve);
        current = float((1 - s) * double(segment.from) + s * double(segment.to));
        dirty = false;
    }
    return current;
}

void ValueRamp::applyDue(std::int32_t frame) noexcept
{
    // When several changes are due, each replaces the one before and the last one taken wins.
    while (hasPending() && ring[readIndex].frame <= frame)
        takeOldest();
}

void ValueRamp::advanceFrame(double step) noexcept
{
    if (segment.rate != 0) {
        segment.position = float(segment.position + double(segment.rate) * step);
        dirty = true;
    }
}

// Expects no change to fall due inside first .. end - 1, as one segment serves the whole run.
void ValueRamp::renderRun(const BlockContext& context, float* out, std::int32_t stride, std::int32_t first,
                          std::int32_t end) noexcept
{
    const bool perFrameSteps = context.isPlaying && context.beatsPerFrameTable;
    // NaN is the one value that differs from itself, so a NaN curve counts as straight.
    const bool straight = segment.curve == 0 || segment.curve != segment.curve;
    if (perFrameSteps || !straight || segment.rate == 0) {
        for (std::int32_t i = first; i < end; ++i) {
            const float v = currentValue();
            for (std::int32_t c = 0; c < stride; ++c)
                out[i * stride + c] = v;
            advanceFrame(beatsOfFrame(context, i));
        }
        return;
    }
    // A straight segment at a constant step: the position of each frame follows from the run's
    // start, so the frames do not wait on each other.
    const double start = segment.position;
    const double delta = double(segment.rate) * beatsOfFrame(context, first);
    const double from = segment.from;
    const double to = segment.to;
    const std::int32_t n = end - first;
    float* o = out + first * stride;
    if (stride == 1) {
        for (std::int32_t k = 0; k < n; ++k) {
            const double s = start + delta * k;
            o[k] = float((1 - s) * from + s * to);
        }
    } else {
        for (std::int32_t k = 0; k < n; ++k) {
            const double s = start + delta * k;
            const auto v = float((1 - s) * from + s * to);
            for (std::int32_t c = 0; c < stride; ++c)
                o[k * stride + c] = v;
        }
    }
    if (n > 0) {
        // One multiplication from the start avoids adding up float rounding: at rate 1 and 1/24000
        // beat per frame, 64 frames add 64/24000.
        segment.position = float(start + delta * n);
        dirty = true;
    }
}

namespace {

// Moves the frames of the changes still pending at the end of a slice into the next slice.
void carryPending(ValueRamp& ramp, std::int32_t frames) noexcept
{
    // A change at frame 20 seen from a slice of 16 becomes frame 4 of the next.
    for (std::int32_t i = ramp.readIndex; i != ramp.writeIndex; i = (i + 1) % ValueRamp::ringSize)
        ramp.ring[i].frame -= frames;
}

} // namespace

void ValueRamp::renderBlock(const BlockContext& context, AudioBuffer& buffer) noexcept
{
    const std::int32_t frames = std::min(context.frames, buffer.frames);
    float* out = buffer.data();
    if (segment.rate == 0 && !hasPending()) {
        out[0] = segment.from;
        buffer.makeConstant();
        return;
    }
    buffer.stride = buffer.channels;
    const std::int32_t stride = buffer.channels;
    std::int32_t i = 0;
    while (i < frames) {
        applyDue(i);
        // applyDue has taken everything up to i, so the next pending frame lies beyond it and each
        // pass renders at least one frame.
        const std::int32_t limit = hasPending() ? std::clamp(ring[readIndex].frame, i, frames) : frames;
        renderRun(context, out, stride, i, limit);
        i = std::max(i, limit);
    }
    carryPending(*this, frames);
}

void ValueRamp::advanceBlock(const BlockContext& context) noexcept
{
    const std::int32_t frames = context.frames;
    if (!hasPending()) {
        if (segment.rate != 0) {
            segment.position = float(segment.position + frames * context.beatsPerSample * segment.rate);
            dirty = true;
        }
        return;
    }
    std::int32_t i = 0;
    while (hasPending() && ring[readIndex].frame < frames) {
        // Taking a change overwrites the position too, so the frames before it need no stepping:
        // with a change at frame 5 of a 16-frame slice, only frames 5 to 15 are advanced.
        i = std::max(i, ring[readIndex].frame);
        takeOldest();
    }
    for (; i < frames; ++i)
        advanceFrame(beatsOfFrame(context, i));
    carryPending(*this, frames);
}

void ValueRamp::advance(const BlockContext& context, std::int32_t fromFrame, std::int32_t toFrame) noexcept
{
    if (!hasPending()) {
        if (segment.rate != 0 && toFrame > fromFrame) {
            // beatsBetween takes times in 1/256 frame, hence the factor.
            const double beats = context.isPlaying ? context.beatsBetween(fromFrame * 256, toFrame * 256)
                                                   : (toFrame - fromFrame) * context.beatsPerSample;
            segment.position = float(segment.position + segment.rate * beats);
            dirty = true;
        }
        return;
    }
    std::int32_t a = fromFrame;
    // A change exactly at toFrame is left for the next call, and one from before fromFrame starts
    // at fromFrame.
    while (hasPending() && ring[readIndex].frame < toFrame) {
        a = std::max(a, ring[readIndex].frame);
        takeOldest();
    }
    for (; a < toFrame; ++a)
        advanceFrame(beatsOfFrame(context, a));
    // Pending frames count from the start of the slice, so they may shift only once its end is
    // reached; shifting after a partial call would make later changes come too early.
    if (toFrame >= context.frames)
        carryPending(*this, context.frames);
}

bool appendNoteEvent(const ValueRamp::Segment& value, EventBufferBase& list, std::int32_t kind,
                     std::int32_t key, const std::int32_t* time) noexcept
{
    const NoteEvent event{*time, kind, key, value.from, value.to, value.position, value.rate, value.curve};
    return list.pushBytes(&event);
}

bool ValueRamp::appendAsNoteEvent(EventBufferBase& buffer, std::int32_t kind, std::int32_t key,
                                  std::int32_t time) const noexcept
{
    return appendNoteEvent(segment, buffer, kind, key, &time);
}

void NoteExpressionRamps::applyExpressionEvent(const NoteEvent& event) noexcept
{
    if (event.kind < 2 || event.kind > 6 || event.key < 0 || event.key >= keyCount)
        return;
    // Event times are in 1/256 frame: 1024 becomes frame 4, and any fraction is dropped. The key
    // need not be in use, but advanceAll skips its ramps until resetKey, which also discards what
    // was scheduled.
    ramp(event.key, event.kind)
        .schedule(event.time >> 8, event.value, event.to, event.position, event.rate, event.curve);
}

bool NoteExpressionRamps::resetKey(std::int32_t key) noexcept
{
    if (key < 0 || key >= keyCount)
        return false;
    active_.set(std::size_t(key));
    for (std::int32_t kind = 2; kind <= 6; ++kind) {
        const float rest = restingValue(kind);
        // Equal ends and a rate of 0 make the ramp stand still at rest, so emitExpressions skips
        // it until something changes.
        ramp(key, kind).set({rest, rest, 0, 0, 0});
    }
    return true;
}

void NoteExpressionRamps::advanceAll(const BlockContext& context, std::int32_t fromFrame,
                                     std::int32_t toFrame) noexcept
{
    for (std::int32_t key = 0; key < keyCount; ++key) {
        if (!active_.test(std::size_t(key)))
            continue;
        for (ValueRamp& r : ramps_[key])
            r.advance(context, fromFrame, toFrame);
    }
}

void NoteExpressionRamps::emitExpressions(EventBufferBase& buffer, std::uint32_t kinds,
                                          const NoteEvent& event, std::int32_t sourceKey,
                                          std::int32_t outputKey) noexcept
{
    if (sourceKey < 0 || sourceKey >= keyCount)
        return;
    for (std::int32_t bit = 0; bit < kindCount; ++bit) {
        if (!(kinds & (1u << bit)))
            continue;
        const std::int32_t kind = bit + 2;
        ValueRamp& r = ramp(sourceKey, kind);
        const float rest = restingValue(kind);
        // A pending change alone is enough, yet the event carries the current segment: a kind 4
        // ramp at rest with a change waiting for frame 4 is sent with value 0.
        if (r.hasPending() || r.isMoving() || r.currentValue() != rest)
            r.appendAsNoteEvent(buffer, kind, outputKey, event.time);
    }
}

} // namespace engine

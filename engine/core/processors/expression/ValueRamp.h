#pragma once

#include "engine/core/port/Event.h"

#include <array>
#include <bitset>
#include <cstdint>

namespace engine {

struct AudioBuffer;
struct BlockContext;
class EventBufferBase;

// A value moving along a bent segment: from `from` (position 0) to `to` (position 1), the position
// advancing by `rate` per beat of musical time; positions outside 0..1 extrapolate. Changes of the
// segment arrive with a frame offset inside the slice and wait in a ring of 8 until processing
// reaches their frame.
//
// Belongs to one processor and is used on the thread that runs it; never allocates.
struct ValueRamp
{
    struct Segment
    {
        float from = 0;
        float to = 0;
        float position = 0;
        float rate = 0;
        float curve = 0;
    };
    struct Change
    {
        std::int32_t frame = 0;
        Segment segment;
    };
    static constexpr std::int32_t ringSize = 8;

    // A change at frame 0 or before replaces the segment at once; a later one waits in the ring.
    // When the ring is full (7 pending) the oldest pending change is taken at once to make room.
    void schedule(std::int32_t frame, float from, float to, float position, float rate, float curve) noexcept;
    void schedule(std::int32_t frame, const Segment& s) noexcept;
    // Replaces the segment and drops every pending change.
    void set(const Segment& s) noexcept;
    // The value at the position, along the bend curve; cached until the segment or position moves.
    float currentValue() noexcept;
    // Takes every pending change whose frame is at or before `frame`.
    void applyDue(std::int32_t frame) noexcept;
    // One value per frame of the slice into a mono buffer: the constant `from` when the segment
    // stands still and nothing is pending. Changes at or past the slice's end stay pending.
    void renderBlock(const BlockContext& context, AudioBuffer& buffer) noexcept;
    // Advances over the whole slice, taking the changes that fall inside it.
    void advanceBlock(const BlockContext& context) noexcept;
    // Advances over frames fromFrame .. toFrame - 1 (toFrame at most the slice's frame count).
    void advance(const BlockContext& context, std::int32_t fromFrame, std::int32_t toFrame) noexcept;
    // Appends the current segment as a note event; false when the buffer is full.
    bool appendAsNoteEvent(EventBufferBase& buffer, std::int32_t kind, std::int32_t key,
                           std::int32_t time) const noexcept;

    bool hasPending() const noexcept { return readIndex != writeIndex; }
    std::int32_t pendingCount() const noexcept { return (writeIndex - readIndex + ringSize) % ringSize; }
    bool isMoving() const noexcept { return segment.rate != 0 && segment.to != segment.from; }

    Segment segment;
    float current = 0;
    bool dirty = true;
    std::array<Change, ringSize> ring{};
    std::int32_t writeIndex = 0;
    std::int32_t readIndex = 0;

private:
    void takeOldest() noexcept;
    // Writes frames first .. end - 1 of the current segment and advances over them.
    void renderRun(const BlockContext& context, float* out, std::int32_t stride, std::int32_t first,
                   std::int32_t end) noexcept;
    void advanceFrame(double step) noexcept;
};

// Appends the note event {*time, kind, key, then the record's from, to, position, rate and curve}
// to a note-event buffer. The buffer's room was reserved when it was built: a full buffer drops
// the event and counts it (false), so the count never passes the 16-bit capacity.
bool appendNoteEvent(const ValueRamp::Segment& value, EventBufferBase& list, std::int32_t kind,
                     std::int32_t key, const std::int32_t* time) noexcept;

// The beats one frame of the slice covers: from the per-frame table while playing (tempo / 60 /
// sample rate without one), the slice's beats per frame while stopped.
double beatsOfFrame(const BlockContext& context, std::int32_t frame) noexcept;

// One ramp per key and expression kind (2, 3, 4, 5, 6 in that order) for all 128 keys, and the set
// of keys in use.
class NoteExpressionRamps
{
public:
    static constexpr std::int32_t keyCount = 128;
    static constexpr std::int32_t kindCount = 5;

    // A note event of kind 2 to 6 schedules the ramp of its key and kind at its frame; other kinds
    // and keys outside 0..127 are ignored.
    void applyExpressionEvent(const NoteEvent& event) noexcept;
    // Marks the key in use and sets its ramps to their resting values (1.0 for kind 3, 0 for the
    // others), nothing pending. False (nothing changed) for a key outside 0..127.
    bool resetKey(std::int32_t key) noexcept;
    // The key is no longer in use: its ramps stop advancing (keys outside 0..127 are ignored).
    void stopKey(std::int32_t key) noexcept
    {
        if (key >= 0 && key < keyCount)
            active_.reset(std::size_t(key));
    }
    void advanceAll(const BlockContext& context, std::int32_t fromFrame, std::int32_t toFrame) noexcept;
    // No key in use, every ramp as built.
    void clear() noexcept
    {
        ramps_ = {};
        active_.reset();
    }
    // For each kind bit (bit 0 kind 2 .. bit 4 kind 6) that is set, appends the ramp of sourceKey
    // as a note event of outputKey at the event's time, when the ramp has a pending change, moves,
    // or stands away from its resting value.
    void emitExpressions(EventBufferBase& buffer, std::uint32_t kinds, const NoteEvent& event,
                         std::int32_t sourceKey, std::int32_t outputKey) noexcept;

    ValueRamp& ramp(std::int32_t key, std::int32_t kind) noexcept { return ramps_[key][kind - 2]; }
    const std::bitset<keyCount>& activeKeys() const noexcept { return active_; }
    static float restingValue(std::int32_t kind) noexcept { return kind == 3 ? 1.0f : 0.0f; }

private:
    std::array<std::array<ValueRamp, kindCount>, keyCount> ramps_{};
    std::bitset<keyCount> active_;
};

} // namespace engine

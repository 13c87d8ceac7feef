#pragma once

#include "engine/core/port/Event.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace engine {

// Keeps a record of the notes that pass, delayed so that it shows what is heard: an event leaves
// the queue `delay` frames after it arrived (the document's processing delay less the observer's
// own absolute delay). The record (recordBytes) holds
//   0, 8    held keys 0 to 63 and 64 to 127 (uint64, bit k = key k)
//   16, 24  choked keys, the same
//   32      velocity of the last note-on per key (float32[128])
//   544, 1056, 1568  the last expression per key of event kinds 2 (pitch), 5 and 6 (float32[128])
// Keys outside 0 to 127 are ignored. The queue holds 255 events and never overwrites one: a full
// queue applies its oldest event early.
//
// Audio thread; no allocation.
class NoteObserver
{
public:
    static constexpr std::int32_t recordBytes = 2080;
    static constexpr std::int32_t queueCapacity = 255;

    // One slice of `frames` frames: queues the slice's events, in order, and applies those due.
    // `delay` is the processing delay less the atom's own, in frames (64 bits: the difference of two
    // 32-bit delays).
    void process(const NoteEvent* events, std::int32_t count, std::int32_t frames, std::int64_t delay,
                 std::byte* record) noexcept;
    // Forgets the held keys of its own (the record keeps them).
    void clearHeld() noexcept { held_ = {}; }
    bool isHeld(std::int32_t key) const noexcept { return (held_[std::size_t(key) / 64] >> (key % 64)) & 1; }
    std::int32_t queued() const noexcept { return std::uint8_t(write_ - read_); }

private:
    void apply(const NoteEvent& event, std::byte* record) noexcept;

    std::array<std::uint64_t, 2> held_ = {};
    std::array<NoteEvent, 256> ring_ = {};
    std::uint8_t read_ = 0;
    std::uint8_t write_ = 0;
};

} // namespace engine

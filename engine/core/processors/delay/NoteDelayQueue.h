#pragma once

#include "engine/core/port/Event.h"

#include <array>
#include <bitset>
#include <cstdint>

namespace engine {

// The note events a note delay holds back: a ring of 512 events in arrival order, each timed
// relative to the current slice (24.8 fixed point; negative once its slice has passed).
//
// A full queue never overwrites a waiting event: what does not fit is dropped and counted, and a
// dropped note-on takes the next note-off of its key with it, so that no note hangs.
//
// Built on the model thread; used only by the thread running its processor.
class NoteDelayQueue
{
public:
    static constexpr std::int32_t capacity = 512;

    // Appends the event; false when it was dropped (queue full, or the note-off of a dropped
    // note-on).
    bool push(const NoteEvent& event) noexcept;
    bool empty() const noexcept { return count_ == 0; }
    std::int32_t count() const noexcept { return count_; }
    NoteEvent& front() noexcept { return events_[read_]; }
    void pop() noexcept
    {
        read_ = (read_ + 1) % capacity;
        --count_;
    }
    // Forgets every waiting event and every dropped note-on (the dropped count stays).
    void clear() noexcept
    {
        read_ = count_ = 0;
        droppedNoteOns_.reset();
    }
    // Moves every waiting event `ticks` earlier (24.8 fixed point).
    void shift(std::int32_t ticks) noexcept;
    std::uint32_t droppedEvents() const noexcept { return dropped_; }

private:
    std::array<NoteEvent, capacity> events_{};
    std::int32_t read_ = 0;
    std::int32_t count_ = 0;
    std::uint32_t dropped_ = 0;
    std::bitset<128> droppedNoteOns_; // keys whose next note-off goes too
};

} // namespace engine

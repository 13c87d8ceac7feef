/*
 * Appends to and re-times a ring of waiting events, whose slots are counted from read_ and wrapped
 * at capacity.
 */
#include "engine/core/processors/delay/NoteDelayQueue.h"

namespace engine {

namespace {

constexpr std::int32_t noteOn = 0;
constexpr std::int32_t noteOff = 1;

bool isKey(std::int32_t key) noexcept
{
    return key >= 0 && key < 128;
}

} // namespace

bool NoteDelayQueue::push(const NoteEvent& event) noexcept
{
    // Tested before the fullness check, so the note-off goes even when room has returned; clearing
    // the bit lets the key's following note-off through.
    if (event.kind == noteOff && isKey(event.key) && droppedNoteOns_.test(std::size_t(event.key))) {
        droppedNoteOns_.reset(std::size_t(event.key));
        ++dropped_;
        return false;
    }
    if (count_ == capacity) {
        if (event.kind == noteOn && isKey(event.key))
            droppedNoteOns_.set(std::size_t(event.key));
        ++dropped_;
        return false;
    }
    events_[(read_ + count_) % capacity] = event;
    ++count_;
    return true;
}

void NoteDelayQueue::shift(std::int32_t ticks) noexcept
{
    for (std::int32_t i = 0; i < count_; ++i)
        events_[(read_ + i) % capacity].time -= ticks;
}

} // namespace engine

/*
 * Filters note events by a bitset of sounding keys and writes the note-offs that balance the
 * note-ons it let out. track changes that set only after a push succeeds; a note-off the output
 * refuses is marked in due_. releaseAll marks every sounding key there and leaves the sending to
 * flushDue.
 */
#include "engine/core/processors/notes/NoteTracker.h"

namespace engine {

namespace {

NoteEvent noteOffOf(std::int32_t time, std::int32_t key, float velocity) noexcept
{
    return NoteEvent{time, NoteTracker::noteOff, key, velocity, 0, 0, 0, 0};
}

} // namespace

void NoteTracker::track(const NoteEvent& event, EventBuffer<NoteEvent>& out) noexcept
{
    if (event.kind == rawMidi || event.kind == passingExpression) {
        out.push(event);
        return;
    }
    if (event.key < 0 || event.key >= 128) {
        ++dropped_;
        return;
    }
    const auto key = static_cast<std::size_t>(event.key);
    switch (event.kind) {
    case noteOn:
        if (sounding_.test(key)) {
            // A second note-on for key 60 at time 9 with velocity 0.8 becomes a note-off at time 9
            // with 0.8, then the note-on itself.
            if (!out.push(noteOffOf(event.time, event.key, event.value))) {
                due_.set(key); // and the note-on, which cannot fit either, is not let out
                return;
            }
            sounding_.reset(key);
            due_.reset(key);
        }
        if (out.push(event))
            sounding_.set(key);
        return;
    case noteOff:
        if (!sounding_.test(key))
            return;
        if (out.push(event)) {
            sounding_.reset(key);
            due_.reset(key);
        } else {
            due_.set(key);
        }
        return;
    default:
        if (sounding_.test(key))
            out.push(event);
    }
}

void NoteTracker::releaseAll(EventBuffer<NoteEvent>& out) noexcept
{
    due_ |= sounding_;
    flushDue(out);
}

void NoteTracker::flushDue(EventBuffer<NoteEvent>& out) noexcept
{
    if (due_.none())
        return;
    for (std::int32_t key = 0; key < 128; ++key) {
        const auto k = static_cast<std::size_t>(key);
        if (!due_.test(k))
            continue;
        // A full output ends the loop; the keys not yet sent keep both bits and are tried again at
        // the next call.
        if (!out.push(noteOffOf(0, key, 1.0f)))
            return;
        due_.reset(k);
        sounding_.reset(k);
    }
}

} // namespace engine

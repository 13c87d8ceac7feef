#pragma once

#include "engine/core/port/Event.h"
#include "engine/core/port/EventBuffer.h"

#include <bitset>
#include <cstdint>

namespace engine {

// The keys a note switch or gate has let sound, so that it can close them when its selection,
// gate or a connection changes and never leaves a note hanging.
//
// Events are passed by kind: a note-on for a sounding key is preceded by a note-off with the new
// velocity; a note-off passes only for a sounding key; kinds 7 (raw MIDI) and 8 always pass; the
// per-note expressions pass only for a sounding key. Note events with a key outside 0..127 are
// dropped and counted (except kinds 7 and 8, which carry no key).
//
// A note-on that does not fit into the output is not let out, so its key does not sound. A
// note-off that does not fit (tracked, or of releaseAll) stays due: the key stays sounding and
// flushDue, which the owner calls at the start of every slice, sends it at frame 0.
//
// Used only by the thread running its processor.
class NoteTracker
{
public:
    static constexpr std::int32_t noteOn = 0;
    static constexpr std::int32_t noteOff = 1;
    static constexpr std::int32_t rawMidi = 7;
    static constexpr std::int32_t passingExpression = 8;

    void track(const NoteEvent& event, EventBuffer<NoteEvent>& out) noexcept;
    // A note-off {time 0, kind 1, key, velocity 1} for every sounding key, lowest key first.
    void releaseAll(EventBuffer<NoteEvent>& out) noexcept;
    // The same for the keys whose note-off did not fit before.
    void flushDue(EventBuffer<NoteEvent>& out) noexcept;
    // Every key silent without a note-off, nothing owed (the dropped count stays).
    void clear() noexcept
    {
        sounding_.reset();
        due_.reset();
    }

    bool anySounding() const noexcept { return sounding_.any(); }
    bool isSounding(std::int32_t key) const noexcept { return key >= 0 && key < 128 && sounding_.test(key); }
    bool releasePending() const noexcept { return due_.any(); }
    std::uint32_t droppedEvents() const noexcept { return dropped_; }

private:
    std::bitset<128> sounding_;
    std::bitset<128> due_; // sounding keys whose note-off is owed
    std::uint32_t dropped_ = 0;
};

} // namespace engine

#pragma once

#include "engine/core/port/Event.h"
#include "engine/core/processors/expression/ValueRamp.h"

#include <array>
#include <bitset>
#include <cstdint>

namespace engine {

struct BlockContext;
class EventBufferBase;
class MidiSender;

// Turns note events into MIDI short messages for one hardware output. Per MIDI channel it keeps
// the sounding keys and each key's polyphonic-pressure ramp, so that a note-on of a sounding key
// first ends it and pressure is sent only when its byte changes. State persists across slices and
// across the sources of one destination.
//
// Order within a slice: polyphonic pressure first (from the ramps as they stand at the slice's
// start), then the events by frame; within one frame raw messages leave as they come and note-ons
// and note-offs after them. Note-ons and note-offs wait in a ring of pendingCapacity entries that
// is sent whenever the frame moves on, or at once when it is full, so none is lost.
//
// Keys of 128 or more and channels outside 0 to 15 are dropped. Audio thread; never allocates
// (the sender's posts must not either).
class MidiOutputConverter
{
public:
    static constexpr std::int32_t pendingCapacity = 256;

    MidiOutputConverter() = default;
    MidiOutputConverter(const MidiOutputConverter&) = delete;
    MidiOutputConverter& operator=(const MidiOutputConverter&) = delete;

    // Converts one source's note events for `channel`, posting each message to slot `slot`.
    void convert(const EventBufferBase& notes, std::int32_t channel, const BlockContext& context,
                 MidiSender& sender, std::int32_t slot) noexcept;

    bool isSounding(std::int32_t channel, std::int32_t key) const noexcept
    {
        return channels_[std::size_t(channel & 15)].sounding.test(std::size_t(key & 127));
    }
    // Events dropped for a key or channel out of range, since construction.
    std::int64_t droppedEvents() const noexcept { return dropped_; }

    // MIDI velocity of a note velocity 0..1: 1 to 127 (a negative or non-finite one gives 1).
    static std::int32_t midiVelocity(float velocity) noexcept;
    // Polyphonic-pressure byte of a pressure 0..1: 0 to 127.
    static std::int32_t pressureByte(float pressure) noexcept;

private:
    struct Key
    {
        ValueRamp pressure;
        std::int32_t lastSent = 0;
    };
    struct Channel
    {
        std::bitset<128> sounding;
        std::array<Key, 128> keys;
    };

    void sendPending(std::int32_t channel, MidiSender& sender, std::int32_t slot) noexcept;

    std::array<Channel, 16> channels_;
    std::array<NoteEvent, pendingCapacity> pending_;
    std::int32_t pendingCount_ = 0;
    std::int64_t dropped_ = 0;
};

} // namespace engine

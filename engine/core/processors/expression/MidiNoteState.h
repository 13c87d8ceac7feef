#pragma once

#include "engine/core/port/Event.h"

#include <array>
#include <bitset>
#include <cstdint>

namespace engine {

struct BlockContext;
template <typename T> class EventBuffer;

// Where raw MIDI enters the note world: collects note-ons, note-offs, per-note expression messages
// and channel values as they arrive, and once per slice renders them as note events: note-ons,
// note-offs, retriggers, and for every sounding key a ramp of each changed expression to its new
// value over exactly one slice. Expression kinds: 2 pitch (semitones), 3, 4, 5, and 6 pressure.
//
// A message word is status | data1 << 8 | data2 << 16 | data3 << 24; a non-zero fourth byte marks
// an extended message (per-note expressions and 14-bit channel values). Keys are masked to 0..127.
// Used on the thread that runs its owner; never allocates.
class MidiNoteState
{
public:
    struct Expression
    {
        float current = 0;
        float target = 0;
        bool changed = false;
    };
    struct KeyEntry
    {
        // Kinds 2, 5, 3, 4, 6 in that order.
        std::array<Expression, 5> expressions{};
        float velocity = -1.0f;
        float releaseVelocity = -1.0f;
    };

    MidiNoteState() { reset(); }

    // Forgets every key and channel value; velocities become -1 (none).
    void reset() noexcept;
    // Takes one message; messages it does not use are passed on to `out` as kind-7 events.
    void addMidiMessage(EventBuffer<NoteEvent>& out, std::int32_t time, std::uint32_t word) noexcept;
    // Requests a note-on with a MIDI velocity (1..127 to 0..1) or a velocity as it is. Clears the
    // key's expressions. Keys outside 0..127 are ignored.
    void startNote(std::int32_t key, std::int32_t midiVelocity) noexcept;
    void startNoteWithVelocity(std::int32_t key, float velocity) noexcept;
    // The slice's note events, all at time 0; `clearFirst` empties the buffer before.
    void render(EventBuffer<NoteEvent>& out, const BlockContext& context, bool clearFirst) noexcept;

    const KeyEntry& entry(std::int32_t key) const noexcept { return entries_[std::size_t(key)]; }
    // The expression of a key by kind (2 to 6).
    Expression& expression(std::int32_t key, std::int32_t kind) noexcept;
    float channelPitch(std::int32_t channel) const noexcept { return channelA_[std::size_t(channel)]; }
    float pressure(std::int32_t key) const noexcept { return pressure_[std::size_t(key)]; }

private:
    void setTarget(std::int32_t key, std::int32_t kind, float value) noexcept
    {
        expression(key, kind).target = value;
    }
    void setHeldTargets(std::int32_t channel, std::int32_t kind, float value) noexcept;
    void emitRamps(EventBuffer<NoteEvent>& out, std::int32_t key, float rate) noexcept;

    std::array<std::bitset<128>, 16> held_;
    std::array<float, 16> channelA_{};
    std::array<float, 16> channelB_{};
    std::array<float, 16> channelC_{};
    std::array<float, 128> pressure_{};
    std::array<KeyEntry, 128> entries_{};
    std::bitset<128> on_;
    std::bitset<128> retrigger_;
    std::bitset<128> sent_;
};

// Turns MIDI pitch bends on a track's note input into pitch expressions of the keys held then.
struct PitchBendConversion
{
    bool enabled = false;
    std::int32_t downRange = 0; // semitones, with the sign the track stores
    std::int32_t upRange = 0;
};

struct HeldKeys
{
    std::bitset<128> keys;
    float bend = 0;
};

// Called for every event of the note input in order: with conversion on, a pitch bend (kind 7,
// status 0xE0..0xEF) becomes one kind-2 event per held key and is not passed on; everything else
// passes, note-ons and note-offs keeping the held keys (a new key gets the standing bend).
void convertPitchBend(HeldKeys& held, const PitchBendConversion& conversion, EventBuffer<NoteEvent>& out,
                      const NoteEvent& event) noexcept;

} // namespace engine

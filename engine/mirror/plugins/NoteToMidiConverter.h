#pragma once

#include "engine/core/port/Event.h"
#include "engine/core/processors/expression/ValueRamp.h"

#include <array>
#include <bitset>
#include <cstdint>

namespace engine {
struct BlockContext;
class EventBufferBase;
class Outport;
} // namespace engine

namespace pluginhost {
class PluginAudioContext;
}

namespace kvl::mirror {

class EngineDeviceMidiNoteDestinationNode;

// Turns the note events that reach a plug-in device into MIDI messages in the incoming-event area
// of its instance's audio context, once per slice.
//
// Per-channel mode: the notes of source channel c play on MIDI channel c, pressure becomes
// polyphonic key pressure. MPE mode: every sounding note owns one of the member channels 1..15
// (channel 0 is the zone's master), and its pitch, pan, timbre and pressure become pitch bend
// (48 semitones), controllers 10 and 74 and channel pressure on that channel.
//
// Set up on the model thread, run on the audio thread; never allocates, locks or blocks.
class NoteToMidiConverter
{
public:
    static constexpr std::int32_t channelCount = 16;
    static constexpr std::int32_t keyCount = 128;
    static constexpr std::int32_t queueCapacity = 256;

    void setAudioContext(pluginhost::PluginAudioContext* context) noexcept { audioContext_ = context; }
    // The outport connected to the device's note inport: channel 0's notes when no source of the
    // MIDI destination is assigned to channel 0.
    void setNoteSource(const engine::Outport* outport) noexcept { noteSource_ = outport; }
    void setMidiNoteDestination(EngineDeviceMidiNoteDestinationNode* destination) noexcept
    {
        destination_ = destination;
    }
    // MPE mode when either is set; the next slice starts with the start-up messages again.
    void updateMpeMode(bool supportsMpe, bool forceMpe) noexcept;

    // Appends the slice's MIDI messages to the audio context's incoming events (whose count the
    // caller set to 0), the messages held back before them at frame 0, then clears the
    // destination's set of changed channels.
    void convert(const engine::BlockContext& context) noexcept;
    // Converts the slice's notes as convert does while the audio context may not be written (its
    // host still owes an earlier result) and holds the messages back for the next convert: a host
    // that got a note-on gets its note-off however late it is. Past heldCapacity a note-off takes
    // the place of the newest held message that is none; what finds no room is dropped and
    // counted.
    void holdBack(const engine::BlockContext& context) noexcept;

    bool mpeMode() const noexcept { return mpeMode_; }
    // Notes beyond the queue's room at one frame of one channel, dropped since construction.
    std::int64_t droppedNotes() const noexcept { return droppedNotes_; }
    // Messages held back while the context was busy, waiting for the next convert.
    std::int32_t heldMessages() const noexcept { return heldCount_; }
    // Held-back messages that found no room, dropped since construction.
    std::int64_t droppedHeldMessages() const noexcept { return droppedHeld_; }

    // One incoming area's worth.
    static constexpr std::int32_t heldCapacity = 256;

private:
    // Pitch, pan, timbre, pressure.
    static constexpr std::int32_t channelRampCount = 4;

    struct Slot
    {
        std::bitset<keyCount> held;
        std::array<engine::ValueRamp, channelRampCount> ramps{};
        std::array<std::int32_t, channelRampCount> written{};
        std::array<engine::ValueRamp, keyCount> keyPressure{};
        std::array<std::int32_t, keyCount> keyPressureWritten{};
    };

    struct HeldMessage
    {
        std::uint8_t status = 0;
        std::uint8_t data1 = 0;
        std::uint8_t data2 = 0;
    };

    void write(std::int32_t frame, std::int32_t status, std::int32_t data1, std::int32_t data2) noexcept;
    void hold(const HeldMessage& message) noexcept;
    // Writes the channel expressions of the slot whose integer form changed, at the frame.
    void writeChannelExpressions(std::int32_t channel, std::int32_t frame) noexcept;
    void convertChannel(const engine::BlockContext& context, std::int32_t channel,
                        const engine::EventBufferBase& buffer) noexcept;
    void queue(const engine::NoteEvent& event) noexcept;
    void emitQueued(std::int32_t channel) noexcept;
    void emitMpe(const engine::NoteEvent& note, std::int32_t frame) noexcept;
    void emitPerChannel(const engine::NoteEvent& note, std::int32_t channel, std::int32_t frame) noexcept;
    // The member channel (1..15) that holds the key, or 0.
    std::int32_t memberOf(std::int32_t key) const noexcept;
    // The member channel that holds the key or else the first free one, claimed; 0 when none is.
    std::int32_t claimMember(std::int32_t key) noexcept;
    const engine::EventBufferBase* notesOf(std::int32_t channel) const noexcept;

    std::array<engine::NoteEvent, queueCapacity> queue_{};
    std::int32_t writeIndex_ = 0;
    std::int32_t readIndex_ = 0;
    bool initialised_ = false;
    std::array<Slot, channelCount> slots_{};
    // The key each member channel holds (-1: free), apart from the slots so that finding a key's
    // channel reads one cache line rather than one per slot.
    std::array<std::int8_t, channelCount> keys_ = [] {
        std::array<std::int8_t, channelCount> keys{};
        keys.fill(-1);
        return keys;
    }();
    // The inverse: the member channel holding each key, 0 for none.
    std::array<std::int8_t, keyCount> memberOfKey_{};
    pluginhost::PluginAudioContext* audioContext_ = nullptr;
    const engine::Outport* noteSource_ = nullptr;
    EngineDeviceMidiNoteDestinationNode* destination_ = nullptr;
    bool mpeMode_ = false;
    std::int32_t frames_ = 0;
    std::int64_t droppedNotes_ = 0;
    bool holding_ = false;
    std::array<HeldMessage, heldCapacity> held_{};
    std::int32_t heldCount_ = 0;
    std::int64_t droppedHeld_ = 0;
};

} // namespace kvl::mirror

#pragma once

#include "engine/core/graph/DynamicPortsProcessor.h"
#include "engine/core/port/Event.h"
#include "engine/core/port/EventBuffer.h"
#include "engine/core/port/PortKind.h"
#include "engine/core/processors/expression/ValueRamp.h"

#include <array>
#include <bitset>
#include <cstdint>

namespace engine {

struct AudioBuffer;

// What the monophonic note voices start with: whether the pitch follows the key, and the key and
// velocity range the ranged voice answers (inclusive, 0..127).
struct MonophonicVoiceSettings
{
    bool keytrack = false;
    std::int32_t lowKey = 36;
    std::int32_t highKey = 36;
    std::int32_t lowVelocity = 0;
    std::int32_t highVelocity = 127;
};

// A fixed ring of up to Size - 1 entries (Size a power of two); a push into a full ring drops the
// oldest entry.
template <typename T, std::int32_t Size> struct SmallRing
{
    static_assert((Size & (Size - 1)) == 0, "a power of two");

    bool empty() const noexcept { return read == write; }
    const T& oldest() const noexcept { return items[std::size_t(read)]; }
    const T& newest() const noexcept { return items[std::size_t((write - 1) & (Size - 1))]; }
    void pop() noexcept { read = (read + 1) & (Size - 1); }
    void dropNewest() noexcept { write = (write - 1) & (Size - 1); }
    void push(const T& item) noexcept
    {
        items[std::size_t(write)] = item;
        write = (write + 1) & (Size - 1);
        if (write == read)
            pop();
    }
    void clear() noexcept { read = write = 0; }

    std::array<T, Size> items{};
    std::int32_t read = 0;
    std::int32_t write = 0;
};

// One voice's control signals from a whole note stream: the last accepted note-on sounds until
// its own note-off or a choke.
//
// Ports: inport 0 note events. Outports: 0 note-trigger events; 1 pitch (the key when the voice
// tracks keys, else 0, plus the transpose expression); 2 velocity, gliding over 300 frames to each
// new note's; 3 volume gain (the decibel expression as gain, faded out by a choke: 0.99 per frame
// down to 1e-90, then silent until the next note-on); 4 pan, 5 timbre, 6 pressure expressions.
//
// Events of one time form a group; a group holding a choke applies only its first choke. A
// note-on at the time of a choke of the slice is ignored; note-offs and expressions of keys other
// than the sounding one change nothing; keys outside 0..127 are ignored.
//
// Built on the model thread; processed on the thread running its component; never allocates.
class AbstractMonophonicVoiceAtomProcessor : public DynamicPortsProcessor
{
public:
    static constexpr std::int32_t keytrackMessage = 0x400003C4;

    AbstractMonophonicVoiceAtomProcessor(const ProcessorCreationRecord& record,
                                         const ProcessorCreationParameters& parameters,
                                         const MonophonicVoiceSettings& settings);

    ProcessFunction getProcessFunction() override;
    void applyAttribute(std::int32_t messageId, Arguments* arguments) override;
    void process(const BlockContext& context);
    // The sounding note dropped (no note-off), glides, expressions and the choke's fade forgotten:
    // as built. The key tracking and the ranges stay.
    void reset() noexcept override;

    virtual bool acceptsNote(std::int32_t, float) const { return true; }
    virtual bool isKeytrack() const { return keytrack_; }

    std::int32_t activeKey() const noexcept { return activeKey_; }
    std::int32_t lastKey() const noexcept { return lastKey_; }

    enum class CutState : std::int32_t { pass, fading, silent };
    CutState cutState() const noexcept { return cutState_; }

protected:
    bool keytrack_;

private:
    struct Glide
    {
        std::int32_t frame = 0;
        float target = 0;
        std::int32_t frames = 0;
    };

    void apply(const NoteEvent& event);
    void noteOn(const NoteEvent& event);
    void noteOff(const NoteEvent& event);
    void choke(const NoteEvent& event);
    void renderVelocity(AudioBuffer& out, std::int32_t frames);
    void runCutFader(AudioBuffer& out, std::int32_t frames);
    ValueRamp& expressionRamp(std::int32_t kind) noexcept { return ramps_[std::size_t(kind - 2)]; }

    bool supported_ = false;
    std::int32_t activeKey_ = -1;
    std::int32_t lastKey_ = 0;
    // Kinds 2 (pitch), 3 (volume, dB), 4 (pan), 5 (timbre), 6 (pressure).
    std::array<ValueRamp, 5> ramps_{};
    float velocity_ = 0;
    float velocityIncrement_ = 0;
    std::int32_t velocityFramesLeft_ = 0;
    SmallRing<Glide, 8> glides_;
    CutState cutState_ = CutState::pass;
    double cutGain_ = 1;
    SmallRing<std::int32_t, 32> noteOnTimes_;
    SmallRing<std::int32_t, 32> cutTimes_;
};

// The monophonic note voice: its pitch follows the key when `keytrack` is set (also by command
// 0x400003C4, a bool).
class MonophonicNoteVoiceAtomProcessor : public AbstractMonophonicVoiceAtomProcessor
{
public:
    MonophonicNoteVoiceAtomProcessor(const ProcessorCreationRecord& record,
                                     const ProcessorCreationParameters& parameters,
                                     const MonophonicVoiceSettings& settings = {});
};

// A note voice that answers only notes inside its key and velocity range (velocity as its
// truncated 0..127 byte); its pitch always follows the key. Commands 0x40000356 low key,
// 0x40000357 high key, 0x40000358 low velocity, 0x40000359 high velocity (int64, low 32 bits).
class RangedMonophonicVoiceAtomProcessor : public AbstractMonophonicVoiceAtomProcessor
{
public:
    static constexpr std::int32_t lowKeyMessage = 0x40000356;
    static constexpr std::int32_t highKeyMessage = 0x40000357;
    static constexpr std::int32_t lowVelocityMessage = 0x40000358;
    static constexpr std::int32_t highVelocityMessage = 0x40000359;

    RangedMonophonicVoiceAtomProcessor(const ProcessorCreationRecord& record,
                                       const ProcessorCreationParameters& parameters,
                                       const MonophonicVoiceSettings& settings = {});

    void applyAttribute(std::int32_t messageId, Arguments* arguments) override;
    bool acceptsNote(std::int32_t key, float velocity) const override;
    bool isKeytrack() const override { return true; }

private:
    std::int32_t lowKey_;
    std::int32_t highKey_;
    std::int32_t lowVelocity_;
    std::int32_t highVelocity_;
};

// One voice from MIDI channel 1: the last note-on wins; releasing it falls back to the highest key
// still held without a new gate, and only the release of the last held key closes the gate.
//
// Ports: inport 0 MIDI events, or the notes a device's note input carries (what reaches a device
// as MIDI: note-ons and note-offs, and the other messages raw, as kind 7). Outports: 0 key and 1
// velocity (0..1), constant per slice; 2 gate events (FloatEvent, 1.0 on, 0.0 off). A note-on of
// velocity 0 is a note-off; keys above 127 are ignored. A note's velocity counts as the MIDI
// velocity it was made from (1 + 126 x velocity), so one performance gives the same outputs on
// either kind of inport. Notes carry no channel and are all heard; raw messages only on channel 1.
class MonophonicMidiVoiceProcessor : public DynamicPortsProcessor
{
public:
    MonophonicMidiVoiceProcessor(const ProcessorCreationRecord& record,
                                 const ProcessorCreationParameters& parameters = {});

    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context);
    // Every held key dropped without a gate event, key and velocity back to 0.
    void reset() noexcept override;

private:
    // A MIDI message of the heard channel; other channels and messages change nothing.
    void takeMessage(std::int32_t time, std::uint32_t message, EventBuffer<FloatEvent>& gate) noexcept;
    void noteOn(std::int32_t time, std::uint32_t key, std::uint32_t velocity,
                EventBuffer<FloatEvent>& gate) noexcept;
    void noteOff(std::int32_t time, std::uint32_t key, EventBuffer<FloatEvent>& gate) noexcept;

    bool supported_ = false;
    PortKind inputKind_ = PortKind::midi;
    float key_ = 0;
    float velocity_ = 0;
    std::int32_t channel_ = 0;
    std::bitset<128> held_;
};

} // namespace engine

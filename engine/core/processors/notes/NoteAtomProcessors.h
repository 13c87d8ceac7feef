#pragma once
// The processors of the pitch and note atoms: diatonic and chromatic transposition, pitch-class
// mapping and key and velocity filtering of note streams (note filters that remember the key each
// note-on became, so that its note-off and expressions follow it), a note generator driven by a
// gate, note-on triggers, and smoothed control signals from pitch bend and other MIDI messages.
// Ports come from the creation record in the order each class lists.
//
// Built on the model thread; processed on the thread running its component; nothing on the slice
// path allocates.

#include "engine/core/dsp/ParameterSmoother.h"
#include "engine/core/graph/DynamicPortsProcessor.h"
#include "engine/core/processors/events/ControlInputs.h"
#include "engine/core/processors/expression/NoteFilterProcessor.h"
#include "engine/core/processors/notes/NoteMuteProcessor.h"

#include <array>
#include <cstdint>

namespace engine {

// Transposes each note-on by steps of a scale. Inports: 0 notes; 1 root (int events, last value
// mod 12); 2..8 the seven intervals in semitones (first values, truncated); 9 mode (int events: 1
// passes out-of-scale notes unchanged, 2 snaps them into the scale, any other drops them); 10 steps
// (int events). A result outside 0..127 is folded by one octave, else dropped.
class DiatonicNoteTransposeAtomProcessor : public NoteFilterProcessor
{
public:
    DiatonicNoteTransposeAtomProcessor(const ProcessorCreationRecord& record,
                                       const ProcessorCreationParameters& parameters = {});

    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context);

    // The key k becomes, or -1 when it is dropped.
    static std::int32_t transpose(std::int32_t k, std::int32_t root,
                                  const std::array<std::int32_t, 7>& intervals, std::int32_t mode,
                                  std::int32_t steps) noexcept;

protected:
    void noteOn(const NoteEvent& event) override;

private:
    std::array<ControlInput, 11> inputs_{};
    std::array<std::int32_t, 7> intervals_{};
    std::int32_t root_ = 0;
    std::int32_t mode_ = 0;
    std::int32_t steps_ = 0;
    bool supported_;
};

// Transposes notes by a pitch offset in semitones (inport 1, first value): the key moves by the
// rounded offset (folded into 0..11 below 0 and into 116..127 above 127) and the fraction goes out
// as a pitch expression (kind 2). The pitch expressions of a transposed note carry the same
// correction, and when the offset moves by more than 0.01 every sounding note gets its pitch
// expression again at the slice's start, so that it stays at input key + offset + its own pitch
// expression.
class NotePitchAtomProcessor : public NoteFilterProcessor
{
public:
    NotePitchAtomProcessor(const ProcessorCreationRecord& record,
                           const ProcessorCreationParameters& parameters = {});

    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context);
    // The sounding notes forgotten, and the offset last sent to them.
    void reset() noexcept override
    {
        NoteFilterProcessor::reset();
        offset_ = lastOffset_ = 0;
        ownPitch_ = {};
    }

    // The key k becomes with the rounded offset `shift`.
    static std::int32_t shiftedKey(std::int32_t k, std::int32_t shift) noexcept;

protected:
    void noteOn(const NoteEvent& event) override;
    void expression(const NoteEvent& event) override;

private:
    ControlInput pitch_;
    double offset_ = 0;                 // this slice's pitch offset
    double lastOffset_ = 0;             // the offset last sent to the sounding notes
    std::array<float, 128> ownPitch_{}; // the last pitch expression of each input key
    bool supported_;
};

// Maps each note-on's pitch class (relative to the root) to a target pitch class. Inports: 0 notes;
// 1 root; 2 mode (1 upwards, 2 downwards, any other the nearest); 3..14 the target of each pitch
// class 0..11 (int events, last values; unconnected ones map a class to itself).
class PitchClassMappingAtomProcessor : public NoteFilterProcessor
{
public:
    PitchClassMappingAtomProcessor(const ProcessorCreationRecord& record,
                                   const ProcessorCreationParameters& parameters = {});

    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context);

    static std::int32_t map(std::int32_t k, std::int32_t root, std::int32_t mode,
                            const std::array<std::int32_t, 12>& targets) noexcept;

protected:
    NoteEvent transformNoteOn(const NoteEvent& event) override;

private:
    std::array<ControlInput, 15> inputs_{};
    std::array<std::int32_t, 12> targets_{};
    std::int32_t root_ = 0;
    std::int32_t mode_ = 0;
    bool supported_;
};

// Passes the notes inside a key and velocity range: inports 0 notes, 1 low key, 2 high key, 3 low
// velocity, 4 high velocity (int events, last values; 0..127 while unconnected).
class NoteRangeFilterAtomProcessor : public NoteFilterProcessor
{
public:
    NoteRangeFilterAtomProcessor(const ProcessorCreationRecord& record,
                                 const ProcessorCreationParameters& parameters = {});

    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context);

private:
    std::array<ControlInput, 5> inputs_{};
    bool supported_;
};

// Plays one note while its gate is true: inports 0 gate (boolean events), 1 key (int events, last
// value, masked to 0..127), 2 velocity (first value); outport 0 notes.
class NoteGeneratorAtomProcessor : public DynamicPortsProcessor
{
public:
    NoteGeneratorAtomProcessor(const ProcessorCreationRecord& record,
                               const ProcessorCreationParameters& parameters = {});

    bool isInportOptional(std::int32_t port) override { return port != 0; }
    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context) noexcept;
    // The sounding note dropped without a note-off.
    void reset() noexcept override { sounding_ = -1; }

private:
    ControlInput key_;
    ControlInput velocity_;
    std::int32_t sounding_ = -1;
    bool supported_;
};

// A trigger event at the time of every note-on: inport 0 notes, outport 0 triggers.
class NoteTriggerAtomProcessor : public DynamicPortsProcessor
{
public:
    NoteTriggerAtomProcessor(const ProcessorCreationRecord& record,
                             const ProcessorCreationParameters& parameters = {});

    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context) noexcept;

private:
    bool supported_;
};

// The pitch bend of MIDI channel 1 in semitones over a range fixed when built, smoothed: inport 0
// MIDI events (or notes carrying raw MIDI), outport 0 mono audio.
class PitchBendInputProcessor : public DynamicPortsProcessor
{
public:
    PitchBendInputProcessor(const ProcessorCreationRecord& record,
                            const ProcessorCreationParameters& parameters = {}, float range = 2);

    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context) noexcept;
    // No bend, none smoothed towards.
    void reset() noexcept override { smoother_.target = smoother_.current = 0; }

    float target() const noexcept { return smoother_.target; }

private:
    ParameterSmoother smoother_;
    float range_;
    PortKind inputKind_;
    bool supported_;
};

// What the MIDI parameter extractor listens to.
struct MidiParameterSettings
{
    std::int32_t type = 0;     // 0 control change, 1 channel aftertouch, 2 pitch bend, 3 key aftertouch
    std::int32_t channel = -1; // 0..15, -1 any
    std::int32_t index = 0;    // the controller number
};

// One kind of MIDI message of its input as a smoothed control signal: inport 0 notes carrying raw
// MIDI (kind 7) or MIDI events, outport 0 mono audio. Attributes 0 type, 1 channel, 2 index (int32).
// Key aftertouch takes nothing: the output stays at its last value.
class MidiParameterExtractAtomProcessor : public DynamicPortsProcessor
{
public:
    static constexpr std::int32_t typeAttribute = 0;
    static constexpr std::int32_t channelAttribute = 1;
    static constexpr std::int32_t indexAttribute = 2;

    MidiParameterExtractAtomProcessor(const ProcessorCreationRecord& record,
                                      const ProcessorCreationParameters& parameters = {},
                                      MidiParameterSettings settings = {});

    void applyAttribute(std::int32_t messageId, Arguments* arguments) override;
    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context) noexcept;
    // Back to 0, none smoothed towards (what it listens to stays).
    void reset() noexcept override { smoother_.target = smoother_.current = 0; }

    float target() const noexcept { return smoother_.target; }

private:
    void take(std::uint32_t message) noexcept;

    ParameterSmoother smoother_;
    MidiParameterSettings settings_;
    PortKind inputKind_;
    bool supported_;
};

// The note mute of the atoms: blocks notes while its mute input is true, or false with the atom's
// `invert`; built with the atom's invert setting.
class NoteMuteAtomProcessor : public NoteMuteProcessor
{
public:
    NoteMuteAtomProcessor(const ProcessorCreationRecord& record,
                          const ProcessorCreationParameters& parameters, bool atomInvert)
        : NoteMuteProcessor(record, parameters)
    {
        setInvert(!atomInvert);
    }
};

} // namespace engine

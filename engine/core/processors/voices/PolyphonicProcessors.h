#pragma once

#include "engine/core/graph/Processor.h"
#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/core/port/Inport.h"
#include "engine/core/port/Outport.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace engine {

// Where a voiced section of a polyphonic graph begins: plain inports, one per input kind of the
// creation record, and one outport per output kind and voice; the outport of output j for voice v
// sits at position v + j x voice count. Its outports are reached only per voice
// (getPolyphonicOutport); getOutport reports the misuse and gives none.
//
// A voice count below 1 is refused at creation (std::invalid_argument). Ports are built on the
// model thread with the processor and never change; outports hold (block size << rate shift)
// frames, except the audio outports of the outputs in `unread` (bit j for output j: nothing reads
// them yet), which hold one frame until a subclass hands them their room.
class PolyphonicExpanderProcessor : public Processor
{
public:
    PolyphonicExpanderProcessor(const ProcessorCreationRecord& record,
                                const ProcessorCreationParameters& parameters, std::uint32_t unread = 0);

    const Outport* getOutport(std::int32_t port) override;
    bool isVoiceExpander() override { return true; }
    // Null past the last inport.
    Inport* getInport(std::int32_t port) override;
    std::int32_t inportCount() override { return std::int32_t(inports_.size()); }
    std::int32_t outportCount() override { return outputCount_; }

    // Null for a position past the list.
    Outport* getPolyphonicOutport(std::int32_t output, std::int32_t voice) noexcept;
    std::int32_t voiceCount() const noexcept { return voiceCount_; }

protected:
    std::int32_t outputCount_;
    std::int32_t voiceCount_;
    std::vector<std::unique_ptr<Inport>> inports_;
    std::vector<std::unique_ptr<Outport>> outports_;
};

// Where a voiced section ends: one inport per input kind and voice (input i of voice v at
// position v + i x voice count), and plain outports, one per output kind. Its inports are reached
// only per voice (getPolyphonicInport); getInport reports the misuse and gives none. Subclasses
// supply the process function.
class PolyphonicReducerProcessor : public Processor
{
public:
    PolyphonicReducerProcessor(const ProcessorCreationRecord& record,
                               const ProcessorCreationParameters& parameters);

    // Null past the last outport.
    const Outport* getOutport(std::int32_t port) override;
    bool isVoiceReducer() override { return true; }
    Inport* getInport(std::int32_t port) override;
    std::int32_t inportCount() override { return inputCount_; }
    std::int32_t outportCount() override { return std::int32_t(outports_.size()); }

    // Null for a position past the list.
    Inport* getPolyphonicInport(std::int32_t input, std::int32_t voice) noexcept;
    std::int32_t voiceCount() const noexcept { return voiceCount_; }

protected:
    std::int32_t inputCount_;
    std::int32_t voiceCount_;
    std::vector<std::unique_ptr<Inport>> inports_;
    std::vector<std::unique_ptr<Outport>> outports_;
};

// The simplest expander: voices taken round-robin by MIDI note-ons of channel 1, whether or not
// they still sound; a note-off closes every voice playing its key.
//
// Ports: inport 0 MIDI events. Per voice: output 0 pitch (the key plus two semitones of pitch
// bend, constant per slice), 1 velocity (0..1, constant per slice), 2 gate events (1.0 on,
// 0.0 off), 3 constant zero. A record without inport 0 or outputs 0 to 2 of those kinds is refused
// at creation (std::invalid_argument).
class MidiVoiceExpanderProcessor : public PolyphonicExpanderProcessor
{
public:
    MidiVoiceExpanderProcessor(const ProcessorCreationRecord& record,
                               const ProcessorCreationParameters& parameters);

    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context);
    // Every voice silent without a gate event, the round-robin back at voice 0, no pitch bend.
    void reset() noexcept override;

    std::int32_t nextVoice() const noexcept { return nextVoice_; }
    float pitchBend() const noexcept { return pitchBend_; }

private:
    struct Voice
    {
        float key = 0;
        float velocity = 0;
        std::uint8_t soundingKey = 0;
    };

    std::vector<Voice> voices_;
    std::int32_t nextVoice_ = 0;
    std::int32_t channel_ = 0;
    float pitchBend_ = 0;
};

} // namespace engine

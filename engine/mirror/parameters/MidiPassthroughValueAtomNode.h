#pragma once

#include "engine/core/port/Event.h"
#include "engine/core/port/EventBuffer.h"
#include "engine/mirror/atoms/AtomProcessor.h"
#include "engine/mirror/parameters/FloatValueAtomNode.h"

#include <cstdint>

namespace kvl::mirror {

// The MIDI message a MIDI pass-through parameter turns its value into.
enum class MidiPassthroughType : std::int32_t { pitchBend = 0, channelPressure = 1, channelController = 2 };

// The processor a MIDI pass-through atom hands out: no ports, no routine; it only fills the atom
// frame.
class MidiPassthroughValueAtomProcessor final : public AtomProcessor
{
public:
    MidiPassthroughValueAtomProcessor(const engine::ProcessorCreationRecord&,
                                      const engine::ProcessorCreationParameters&)
    {
    }
    const engine::Outport* getOutport(std::int32_t) override { return nullptr; }
    engine::Inport* getInport(std::int32_t) override { return nullptr; }
    std::int32_t inportCount() override { return 0; }
    std::int32_t outportCount() override { return 0; }
};

// The node of a MIDI parameter of a track (pitch bend, channel pressure, a controller): the track's
// MIDI parameter container sets its value on the audio thread (setMidiValue) and gives it the MIDI
// buffer to write to. While an automation chain is attached, each change of the base value (lane 0
// or the container's value) goes out as one MIDI message on channel 1 at time 0; without a chain
// the node is idle, since incoming MIDI reaches the device through the container. It takes no
// message 2. Audio thread after construction.
class MidiPassthroughValueAtomNode final : public FloatValueAtomNode
{
public:
    MidiPassthroughValueAtomNode(ValueAtomSetup& setup, MidiPassthroughType type, std::int32_t controller,
                                 double value);

    const engine::Outport* getOutport(std::int32_t) override { return nullptr; }
    const engine::Outport* getVoiceOutport(std::int32_t, std::int32_t) override { return nullptr; }
    bool hasVoiceInports() override { return false; }
    bool hasVoiceOutports() override { return false; }
    std::int32_t inportCount() override { return 0; }
    std::int32_t outportCount() override { return 0; }

    void setMidiValue(double value) noexcept;
    // Where the messages go: the container's MIDI buffer (null: nowhere).
    void setMidiOutput(engine::EventBuffer<engine::MidiEvent>* events) noexcept { midi_ = events; }
    // The lane-0 default of the chains made afterwards (controllers 64 to 67). Model thread.
    void setLaneDefault(std::int32_t value) noexcept
    {
        laneDefaultSet_ = true;
        laneDefaultValue_ = value;
    }
    void attachAutomationChain(AutomationLaneSequencerChainBase* chain) override;
    void process(const engine::BlockContext& context);
    // Pitch bend is bipolar (-1 to 1, scaled about the middle); pressure and controllers 0 to 1.
    void automationRange(double& lo, double& hi) const noexcept override
    {
        lo = bipolar() ? -1 : 0;
        hi = 1;
    }
    double multiplicativeReference(double lo, double hi) const noexcept override
    {
        return bipolar() ? (hi - lo) / 2 + lo : lo;
    }
    double normalisedOwnValue() const noexcept override { return normalised(manualValue_); }

    // The message of a value, or 0 for a type that sends nothing.
    static std::uint32_t messageFor(MidiPassthroughType type, std::int32_t controller, double value) noexcept;

protected:
    engine::ProcessFunction runningProcessFunction() override;
    bool laneDefault(float& value) const noexcept override;
    AutomationChainKind chainKind() const noexcept override
    {
        return AutomationChainKind::midiPassthroughValue;
    }

private:
    bool bipolar() const noexcept { return type_ == MidiPassthroughType::pitchBend; }
    double normalised(double value) const noexcept { return clampUnit(bipolar() ? (value + 1) / 2 : value); }

    engine::EventBuffer<engine::MidiEvent>* midi_ = nullptr;
    MidiPassthroughType type_;
    std::int32_t controller_;
    std::uint32_t lastSent_ = 0;
    bool sent_ = false;
    bool laneDefaultSet_ = false;
    std::int32_t laneDefaultValue_ = 0;
};

} // namespace kvl::mirror

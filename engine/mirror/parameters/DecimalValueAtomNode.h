#pragma once

#include "engine/core/dsp/ParameterSmoother.h"
#include "engine/core/dsp/ValueUnits.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/mirror/atoms/AtomProcessor.h"
#include "engine/mirror/messages/kavel_core/DecimalValueTypeLine.h"
#include "engine/mirror/parameters/FloatValueAtomNode.h"

#include <vector>

namespace kvl::mirror {

class DecimalValueAtomNode;
struct ProcessorSet;

// What the decimal value type and the atom's value give a decimal node when it is built.
struct DecimalValueSetup
{
    double value = 0;
    double minimum = 0;
    double maximum = 1;
    engine::NumericDomain domain = engine::NumericDomain::linear;
    engine::NumericDomain engineDomain = engine::NumericDomain::linear;
    std::int32_t valueOrigin = 0; // "value_origin_mode" ordinal, read by the chain's evaluation
    bool smoothing = true;
};

// The per-voice side of a decimal parameter with polyphonic modulation: its own mono buffer
// (node output + the voice's polyphonic mappings, clamped and converted) behind a forwarding
// outport, which points at the node's output while the node has no polyphonic modulation. The
// node runs it; it has no process function of its own. Audio thread after construction.
//
// Built without the buffer: most parameters are never modulated. The node hands one over
// (giveRoom) ahead of the batch that brings its first mapping; until then the voice follows the
// node's output.
class DecimalValueProcessor final : public AtomProcessor
{
public:
    DecimalValueProcessor(const engine::ProcessorCreationRecord& record,
                          const engine::ProcessorCreationParameters& parameters);

    const engine::Outport* getOutport(std::int32_t port) override { return port == 0 ? &forward_ : nullptr; }
    engine::Inport* getInport(std::int32_t) override { return nullptr; }
    std::int32_t inportCount() override { return 0; }
    std::int32_t outportCount() override { return 1; }

    void connect(DecimalValueAtomNode* node) noexcept;
    // Forwards to the node's output (voice value 0).
    void followNode() noexcept;
    // Computes this voice's buffer from the node's output for `frames` frames.
    void computeVoice(std::int32_t frames) noexcept;
    // Takes `room` as the voice's buffer when it has none (else gives `room` back untouched).
    // Allocates nothing.
    engine::AudioBuffer::Ptr giveRoom(engine::AudioBuffer::Ptr room) noexcept;
    bool hasRoom() const noexcept { return own_.buffer() != nullptr; }

    std::int32_t voice() const noexcept { return voice_; }
    float voiceValue() const noexcept { return voiceValue_; }

private:
    engine::VirtualAudioOutport forward_;
    engine::AudioOutport own_;
    DecimalValueAtomNode* node_ = nullptr;
    std::int32_t voice_;
    float voiceValue_ = 0;
};

// The node of a decimal value atom: a smoothed, modulated, clamped and unit-converted audio-rate
// signal (mono, block size frames) from the target value, which the application's value or the
// automation sets. Messages on top of the value atom node's: its decimal value type's
// (line::decimal_value_type: the bounds, the domains and the value origin, which resume an idle node,
// and the default, which has no effect). Three routines: without modulation (goes idle once the smoother
// settles), with monophonic and with polyphonic modulation. Published: the first output sample (the mean of
// the active voices with polyphonic modulation), before clamping and conversion.
class DecimalValueAtomNode : public FloatValueAtomNode, public core::line::decimal_value_type::Messages
{
public:
    DecimalValueAtomNode(ValueAtomSetup& setup, const DecimalValueSetup& value);

    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;
    const engine::Outport* getOutport(std::int32_t port) override { return port == 0 ? &output_ : nullptr; }
    const engine::Outport* getVoiceOutport(std::int32_t port, std::int32_t voice) override;
    std::int32_t inportCount() override { return 0; }
    std::int32_t outportCount() override { return 1; }
    engine::PortKind inportKind(std::int32_t) override { return engine::PortKind::none; }
    engine::PortKind outportKind(std::int32_t i) override
    {
        return i == 0 ? engine::PortKind::audioMono : engine::PortKind::none;
    }
    void syncFromModel() override;
    void processorAdded(engine::Processor* processor) override;
    // The first mapping (or a processor set once the node has mappings) brings the voices'
    // buffers: handed to the running voices ahead of the batch, put into a new set's voices
    // before it leaves the model thread.
    void planChildInserted(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    bool planMessage(std::int32_t messageId, const engine::Arguments* arguments) override;
    void prepareRoom(EngineCommandBatch& batch) override;
    // Gives the voices their buffers when a mapping was planned. Model thread, before the node is
    // reachable (after the mappings it is built with).
    void buildVoiceRooms();
    void polyphonyChanged(bool polyphonic) override;

    void setValue(double value, ValueSource source) noexcept;

    void processUnmodulated(const engine::BlockContext& context);
    void processModulated(const engine::BlockContext& context);
    void processPolyphonic(const engine::BlockContext& context);

    double minimum() const noexcept { return minimum_; }
    double maximum() const noexcept { return maximum_; }
    engine::NumericDomain domain() const noexcept { return domain_; }
    engine::NumericDomain engineDomain() const noexcept { return engineDomain_; }
    std::int32_t valueOrigin() const noexcept { return valueOrigin_; }
    const engine::ParameterSmoother& smoother() const noexcept { return smoother_; }
    const engine::AudioBuffer* outputBuffer() const noexcept { return output_.buffer(); }
    void automationRange(double& lo, double& hi) const noexcept override
    {
        lo = minimum_;
        hi = maximum_;
    }
    // By the value origin: 0 the minimum, 1 the maximum, 2 the middle, anything else 0.
    double multiplicativeReference(double lo, double hi) const noexcept override;
    double normalisedOwnValue() const noexcept override { return normalised(manualValue_); }
    // Clamps the buffer into [minimum, maximum] and converts it from the domain to the engine's.
    void finishSignal(engine::AudioBuffer& buffer, std::int32_t frames) const noexcept;

protected:
    using ValueAtomNode::onValue;
    void onValue(double value, bool assigningPreset) override;
    void onMinimum(double value) override { setRange(value, maximum_); }
    void onMaximum(double value) override { setRange(minimum_, value); }
    void onDomain(std::int32_t ordinal) override;
    void onEngineDomain(std::int32_t ordinal) override;
    void onValueOrigin(std::int32_t ordinal) override;
    void onDefaultValue(double) override {}
    engine::ProcessFunction runningProcessFunction() override;
    void modulationChanged() override;

private:
    void setRange(double minimum, double maximum) noexcept;
    void setupSmoother() noexcept;
    // Renders the smoother into the output; false once settled. Clears the reset flag's effect.
    bool renderSmoother(std::int32_t frames) noexcept;
    void addMonophonicMappings(const engine::BlockContext& context, std::int32_t frames) noexcept;
    void linkVoicesToOutput() noexcept;
    std::int32_t framesOf(const engine::BlockContext& context) const noexcept;
    double normalised(double value) const noexcept { return clampUnit((value - minimum_) * inverseRange_); }

    double minimum_ = 0;
    double maximum_ = 1;
    double inverseRange_ = 1;
    engine::NumericDomain domain_;
    engine::NumericDomain engineDomain_;
    engine::ParameterSmoother smoother_;
    std::int32_t valueOrigin_;
    bool smoothing_;
    engine::AudioOutport output_;
    // Model thread: whether the voices have (or are given) their buffers, the voices and frames of
    // the processors that run by the end of the last committed batch, and the sets posted since.
    bool voiceRoomWanted_ = false;
    bool voiceRoomGiven_ = false;
    std::int32_t plannedVoices_ = 0;
    std::int32_t plannedFrames_ = 0;
    std::vector<ProcessorSet*> postedSets_;
};

} // namespace kvl::mirror

#pragma once

#include "engine/core/graph/Processor.h"
#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/port/Inport.h"

#include <cstdint>

namespace engine {

// A struck sine that decays: a strike event sets the amplitude to its value and the phase to the
// crest, at the first frame that starts after the event; the amplitude then falls by 40 dB over the
// decay time. Frequency and decay follow their inputs every 8 frames. Once the amplitude is below
// 2^-16 and no strike comes, the output is the constant zero.
//
// A decay of 0 (or less, or NaN) silences the next frame: the coefficient is 0.
//
// Fixed ports: inport 0 strike events (any kind; the float value is the amplitude), inport 1 the
// frequency (Hz, or a MIDI note with the exponential flag), inport 2 the decay time in seconds;
// outport 0 one channel. Message 0 (bool) sets the exponential flag. Deactivation silences it.
class SineResonatorAtomProcessor : public Processor
{
public:
    static constexpr std::int32_t setExponentialPitch = 0;

    SineResonatorAtomProcessor(const ProcessorCreationRecord& record,
                               const ProcessorCreationParameters& parameters = {},
                               bool exponentialPitch = false);

    const Outport* getOutport(std::int32_t port) override { return port == 0 ? &output_ : nullptr; }
    Inport* getInport(std::int32_t port) override;
    std::int32_t inportCount() override { return 3; }
    std::int32_t outportCount() override { return 1; }
    void applyAttribute(std::int32_t command, Arguments* arguments) override;
    void deactivate() override;
    void reset() noexcept override
    {
        phase_ = step_ = 0;
        amplitude_ = coefficient_ = lastFrequency_ = lastDecay_ = 0;
        framesToUpdate_ = 0;
    }
    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context) noexcept;

    float amplitude() const noexcept { return amplitude_; }
    float coefficient() const noexcept { return coefficient_; }
    std::uint32_t step() const noexcept { return step_; }
    bool exponentialPitch() const noexcept { return exponentialPitch_; }

private:
    EventInport strikes_;
    AudioInport frequency_;
    AudioInport decay_;
    AudioOutport output_;
    std::uint32_t phase_ = 0;
    std::uint32_t step_ = 0;
    float amplitude_ = 0;
    float coefficient_ = 0;
    float lastFrequency_ = 0;
    float lastDecay_ = 0;
    std::int32_t framesToUpdate_ = 0;
    bool exponentialPitch_;
};

} // namespace engine

#pragma once

#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/graph/DynamicPortsProcessor.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace engine {

// A leaky running sum per channel: y = c × y[-1] + x, with c = (1 - 40 / R)² at the processor's
// rate R (the engine rate shifted by the rate shift), computed in float. A constant x settles at
// x / (1 - c), about 551.5 x at 44.1 kHz. Every channel count is computed (1, 2 and 4 have their
// own loops); an unconnected input counts as silence.
//
// Ports from the creation record: inport 0 audio, outport 0 audio of the same channel count.
class LossyIntegratorProcessor : public DynamicPortsProcessor
{
public:
    LossyIntegratorProcessor(const ProcessorCreationRecord& record,
                             const ProcessorCreationParameters& parameters = {});

    // None when the record names no audio input or output.
    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context) noexcept;
    // The previous outputs back to 0 (the coefficients follow the rate, as built).
    void reset() noexcept override;

    float coefficient() const noexcept { return coefficients_[0]; }
    std::int32_t channels() const noexcept { return channels_; }
    float state(std::int32_t channel) const noexcept { return state_[channel]; }

private:
    struct Free
    {
        void operator()(float* p) const noexcept { std::free(p); }
    };
    template <std::int32_t Channels>
    void integrate(const AudioBuffer& in, AudioBuffer& out, std::int32_t frames) noexcept;

    std::int32_t channels_;
    bool runs_; // the record names an audio input and an audio output
    // Previous output and coefficient per channel, channel count rounded up to 4, 32-byte aligned.
    std::unique_ptr<float[], Free> state_;
    std::unique_ptr<float[], Free> coefficients_;
};

} // namespace engine

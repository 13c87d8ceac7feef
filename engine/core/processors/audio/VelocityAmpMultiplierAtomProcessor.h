#pragma once

#include "engine/core/port/AudioOutport.h"
#include "engine/core/processors/FixedAudioPortsProcessor.h"

namespace engine {

// A velocity-driven gain: 10^((velocity − 1) × amount / 20) per frame, so velocity 1 passes the
// signal and velocity 0 attenuates it by `amount` dB. Both channels of a stereo frame take the
// frame's gain; a zero gain on a stereo signal gives the constant zero.
//
// Fixed ports: inport 0 the signal, 1 velocity (0 to 1), 2 amount in dB; outport 0. The gain is
// computed in a one-channel buffer made with the processor.
class VelocityAmpMultiplierAtomProcessor : public FixedAudioPortsProcessor<3>
{
public:
    VelocityAmpMultiplierAtomProcessor(const ProcessorCreationRecord& record,
                                       const ProcessorCreationParameters& parameters = {});

    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context) noexcept;

private:
    AudioOutport exponent_;
    AudioOutport gain_;
};

} // namespace engine

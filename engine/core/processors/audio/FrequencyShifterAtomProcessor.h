#pragma once

#include "engine/core/graph/DynamicPortsProcessor.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/processors/oscillators/QuadratureOscillator.h"
#include "engine/core/processors/rates/HalfbandLowpass.h"

#include <cstdint>

namespace engine {

// A single-sideband frequency shifter (the Weaver method): the signal is mixed down with a
// quadrature oscillator at a quarter of the rate (less the shift, for a negative one), both parts
// are low-passed at a quarter of the rate, mixed back up a quarter plus the shift, and summed.
// Each channel of a stereo pair has its own shift. The filters and oscillators run on for the
// processor's life.
//
// Ports from the creation record: inport 0 the signal, inport 1 the shift in Hz (read once per
// slice: the first frame's value, per channel when it has two); outport 0 the shifted signal. The
// in-phase and quadrature parts are held in buffers made with the processor.
class FrequencyShifterAtomProcessor : public DynamicPortsProcessor
{
public:
    FrequencyShifterAtomProcessor(const ProcessorCreationRecord& record,
                                  const ProcessorCreationParameters& parameters = {});

    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context) noexcept;
    void reset() noexcept override
    {
        down_.reset();
        up_.reset();
        lowpassI_.clear();
        lowpassQ_.clear();
    }

private:
    QuadratureOscillator down_;
    QuadratureOscillator up_;
    HalfbandLowpass lowpassI_;
    HalfbandLowpass lowpassQ_;
    AudioOutport inPhase_;
    AudioOutport quadrature_;
};

} // namespace engine

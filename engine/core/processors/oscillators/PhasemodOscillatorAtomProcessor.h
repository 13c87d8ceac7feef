#pragma once

#include "engine/core/graph/DynamicPortsProcessor.h"

#include <cstdint>

namespace engine {

// A sine with phase modulation: per frame the refined parabolic sine of the phase plus the
// modulation (in cycles, rounded to 2^-28 of a cycle). The frequency is read at the first frame of
// every group of four frames and steps the phase for the group; the phase advances by the frames
// actually made, so slices of any length join up.
//
// Ports from the creation record: inport 0 the frequency in Hz, inport 1 the modulation in cycles;
// outport 0 the signal, written to every channel of the outport.
class PhasemodOscillatorAtomProcessor : public DynamicPortsProcessor
{
public:
    PhasemodOscillatorAtomProcessor(const ProcessorCreationRecord& record,
                                    const ProcessorCreationParameters& parameters = {});

    ProcessFunction getProcessFunction() override;
    void reset() noexcept override { phase_ = 0; }
    void process(const BlockContext& context) noexcept;

    std::uint32_t phase() const noexcept { return phase_; }

private:
    std::uint32_t phase_ = 0;
};

} // namespace engine

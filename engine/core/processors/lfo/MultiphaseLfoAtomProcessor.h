#pragma once

#include "engine/core/graph/DynamicPortsProcessor.h"
#include "engine/core/processors/lfo/SmoothRandom.h"

#include <cstdint>

namespace engine {

// Two bipolar LFO outputs of one shape at two phases: every 128 frames the phase advances, output
// 0 takes the shape at the phase and output 1 at the phase plus the offset input (its fractional
// part); both ramp linearly to their new values over the next 128 frames. Each output has its own
// random source, which steps when that output's phase wraps.
//
// Ports from the creation record: inport 0 rate in cycles per second, 1 shape (integer parameter),
// 2 phase offset of output 1 in cycles; outports 0 and 1 (further outports are left alone).
class MultiphaseLfoAtomProcessor : public DynamicPortsProcessor
{
public:
    static constexpr std::int32_t framesPerEvaluation = 128;

    MultiphaseLfoAtomProcessor(const ProcessorCreationRecord& record,
                               const ProcessorCreationParameters& parameters = {});

    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context) noexcept;
    void reset() noexcept override;

    double phase() const noexcept { return phase_; }

private:
    std::uint32_t seeds_[2];
    lfo::SmoothRandom random_[2];
    double phase_ = 0;
    double shiftedPhase_ = 0; // output 1's phase at the last evaluation
    float current_[2] = {};
    float increment_[2] = {};
    std::int32_t framesToEvaluation_ = 0;
    std::int32_t lastShape_ = 0;
};

} // namespace engine

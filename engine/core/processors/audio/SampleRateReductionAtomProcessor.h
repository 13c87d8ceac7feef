#pragma once

#include "engine/core/graph/DynamicPortsProcessor.h"

#include <cstdint>

namespace engine {

// Sample-rate reduction: a phase grows by rate / sample rate per frame; each time it reaches 1 the
// input's frame is held (and the phase falls by 1, to no more than 1, so a rate above the sample
// rate samples every frame).
//
// Ports from the creation record: inport 0 the signal, inport 1 the rate in Hz; outport 0.
class SampleRateReductionAtomProcessor : public DynamicPortsProcessor
{
public:
    SampleRateReductionAtomProcessor(const ProcessorCreationRecord& record,
                                     const ProcessorCreationParameters& parameters = {});

    ProcessFunction getProcessFunction() override;
    void reset() noexcept override
    {
        phase_ = 0;
        for (float& value : held_)
            value = 0;
    }
    void process(const BlockContext& context) noexcept;

private:
    float held_[8] = {};
    double phase_ = 0;
};

} // namespace engine

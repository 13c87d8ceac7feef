#pragma once

#include "engine/core/graph/DynamicPortsProcessor.h"

#include <cstdint>

namespace engine {

// Holds its input at every trigger: at each frame the next unconsumed trigger whose time is not
// after the frame (a carried one always qualifies) copies the input's frame into the held values;
// one trigger per frame, so triggers at one frame sample on consecutive frames.
//
// Ports from the creation record: inport 0 the signal, inport 1 triggers (any event kind, only
// their times count); outport 0 the held values.
class SampleAndHoldProcessor : public DynamicPortsProcessor
{
public:
    SampleAndHoldProcessor(const ProcessorCreationRecord& record,
                           const ProcessorCreationParameters& parameters = {});

    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context) noexcept;
    void reset() noexcept override
    {
        for (float& value : held_)
            value = 0;
    }

private:
    float held_[8] = {};
};

} // namespace engine

#pragma once

#include "engine/core/graph/DynamicPortsProcessor.h"

namespace engine {

// Joins one-channel inputs into one signal: output channel k is input k. The output is a constant
// when every input is. Ports from the creation record: inports 0 to c − 1, outport 0 of c
// channels (channels past the inputs are silent).
class InterleaveProcessor : public DynamicPortsProcessor
{
public:
    InterleaveProcessor(const ProcessorCreationRecord& record,
                        const ProcessorCreationParameters& parameters = {});

    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context) noexcept;
};

} // namespace engine

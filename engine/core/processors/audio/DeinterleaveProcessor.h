#pragma once

#include "engine/core/graph/DynamicPortsProcessor.h"

namespace engine {

// Splits a signal of c channels into c one-channel outputs; a constant input gives constant
// outputs. Ports from the creation record: inport 0 the signal, outports 0 to c − 1.
class DeinterleaveProcessor : public DynamicPortsProcessor
{
public:
    DeinterleaveProcessor(const ProcessorCreationRecord& record,
                          const ProcessorCreationParameters& parameters = {});

    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context) noexcept;
};

} // namespace engine

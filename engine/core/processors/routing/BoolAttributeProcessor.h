#pragma once

#include "engine/core/graph/Processor.h"
#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/core/port/EventOutport.h"

namespace engine {

// Publishes a boolean attribute of a node as a discrete boolean parameter (outport 0). It runs
// for one slice after each change, pushing the value at frame 0, and then takes itself out of
// processing (disabled) while its output keeps carrying the value.
class BoolAttributeProcessor : public Processor
{
public:
    static constexpr std::int32_t setValueMessage = 1;

    BoolAttributeProcessor(const ProcessorCreationRecord& record = {},
                           const ProcessorCreationParameters& parameters = {});

    const Outport* getOutport(std::int32_t port) override { return port == 0 ? &output_ : nullptr; }
    Inport* getInport(std::int32_t) override { return nullptr; }
    std::int32_t inportCount() override { return 0; }
    std::int32_t outportCount() override { return 1; }
    // Message 1 with a bool: setValue.
    void applyAttribute(std::int32_t messageId, Arguments* arguments) override;
    ProcessFunction getProcessFunction() override;

    // Takes the value and brings the processor back into processing for one slice.
    void setValue(bool value);
    void process(const BlockContext& context);

private:
    DiscreteParameterOutport output_;
    bool value_ = false;
    bool changed_ = false;
};

} // namespace engine

#pragma once

#include "engine/core/graph/DynamicPortsProcessor.h"

#include <cstdint>

namespace engine {

// A plain triangle between -1 and +1: per frame the value moves by 2 × frequency / rate and turns
// at ±1 (it may pass them by up to one step).
//
// Ports from the creation record: inport 0 frequency in Hz, outport 0 the triangle on every channel.
class TriangleLfoProcessor : public DynamicPortsProcessor
{
public:
    TriangleLfoProcessor(const ProcessorCreationRecord& record,
                         const ProcessorCreationParameters& parameters = {});

    ProcessFunction getProcessFunction() override;
    void reset() noexcept override { value_ = 0; }
    void process(const BlockContext& context) noexcept;

    float value() const noexcept { return value_; }

private:
    float value_ = 0;
    float step_;
};

} // namespace engine

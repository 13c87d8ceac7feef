#pragma once

#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/graph/DynamicPortsProcessor.h"

#include <cstdint>

namespace engine {

// Passes one of its signal inputs: selector value v picks input v + 1. A value out of range, or an
// input that is not connected, gives silence. A selector that does not change in the slice copies
// the chosen input (or writes the constant zero); one that changes switches at its events' frames.
//
// Ports from the creation record: inport 0 the selector (integer parameter), inports 1 to k the
// signals (optional); outport 0.
class MultiplexerAtomProcessor : public DynamicPortsProcessor
{
public:
    MultiplexerAtomProcessor(const ProcessorCreationRecord& record,
                             const ProcessorCreationParameters& parameters = {});

    bool isInportOptional(std::int32_t port) override { return port >= 1; }
    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context) noexcept;

private:
    // The buffer of input v + 1; null when v is out of range or the input is not connected.
    const AudioBuffer* selected(std::int32_t v) const noexcept;
};

} // namespace engine

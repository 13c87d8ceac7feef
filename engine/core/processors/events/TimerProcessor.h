#pragma once

#include "engine/core/graph/DynamicPortsProcessor.h"

namespace engine {

// Emits tick events at a frequency given as a pitch signal (note number, 69 = 440 Hz) with
// sub-frame timing; a new timer ticks at once. The frequency is limited to half the processing
// rate, and a pitch that gives no valid frequency (NaN) stops the ticks.
//
// The accumulator holds the time to the next tick in frames multiplied by the frequency: each
// frame lowers it by the frequency and each tick adds the rate.
//
// Ports: inport 0 the pitch (mono audio); outport 0 the ticks (events of time only).
//
// Built on the model thread; processed on the thread running its component.
class TimerProcessor : public DynamicPortsProcessor
{
public:
    TimerProcessor(const ProcessorCreationRecord& record, const ProcessorCreationParameters& parameters = {});

    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context);
    void reset() noexcept override { accumulator_ = 0; }

private:
    float frequencyOf(float pitch) const noexcept;

    float accumulator_ = 0;
    float rate_;
    bool supported_;
};

} // namespace engine

#pragma once

#include "engine/core/graph/DynamicPortsProcessor.h"

#include <cstdint>

namespace engine {

// A one-shot envelope started by level events: a rise towards 1.5 that ends where it passes the
// event's level, then an exponential fall by 40 dB over the decay time.
//
// Ports: inport 0 level events (FloatEvent); 1 decay time in seconds; 2 attack time in seconds
// (optional: unconnected, the rise reaches 1.5 in the event's frame); both read at the slice's
// first frame. Outport 0 the envelope, one value per frame on every channel. Below 1.5259e-5 with
// no event the envelope rests at a constant 0.
//
// Built on the model thread; processed on the thread running its component.
class ExponentialDecayAtomProcessor : public DynamicPortsProcessor
{
public:
    ExponentialDecayAtomProcessor(const ProcessorCreationRecord& record,
                                  const ProcessorCreationParameters& parameters = {});

    ProcessFunction getProcessFunction() override;
    void reset() noexcept override
    {
        value_ = target_ = 0;
        decaying_ = true;
    }
    bool isInportOptional(std::int32_t port) override { return port == 2; }
    void activate() override;

    void process(const BlockContext& context);

    float value() const noexcept { return value_; }

private:
    bool supported_ = false;
    float value_ = 0;
    float target_ = 0;
    bool decaying_ = true;
};

} // namespace engine

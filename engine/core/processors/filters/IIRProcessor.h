#pragma once

#include "engine/core/graph/Processor.h"
#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/port/Inport.h"
#include "engine/core/processors/filters/BiquadCoeffProcessor.h"

#include <cstdint>

namespace engine {

// A biquad filter in double precision (transposed direct form II) on the coefficients of the last
// coefficient event it received, moving to new coefficients linearly over the event's ramp. Of
// several events in a slice the last one applies, from the slice's start; an event with a
// non-finite value is ignored. While disabled, or while its coefficients are the identity, it
// copies its input. A new filter outputs silence until its first event.
//
// Every channel of the input (1, 2 or 4) is filtered with memory of its own.
//
// Ports: inport 0 the signal, 1 coefficient events (port kind 20), 2 enable (boolean, optional:
// unconnected means enabled); outport 0 the result.
//
// Built on the model thread; processed on the thread running its component.
class IIRProcessor : public Processor
{
public:
    static constexpr std::int32_t maxChannels = 4;

    IIRProcessor(const ProcessorCreationRecord& record, const ProcessorCreationParameters& parameters = {});

    const Outport* getOutport(std::int32_t port) override { return port == 0 ? &output_ : nullptr; }
    Inport* getInport(std::int32_t port) override;
    std::int32_t inportCount() override { return 3; }
    std::int32_t outportCount() override { return 1; }
    bool isInportOptional(std::int32_t port) override { return port == 2; }
    ProcessFunction getProcessFunction() override;

    const BiquadCoefficients& coefficients() const noexcept { return current_; }
    // The filter memories and the coefficients back to the built ones (the next events set them).
    void reset() noexcept override
    {
        current_ = target_ = increment_ = BiquadCoefficients{0, 0, 0, 0, 0};
        remaining_ = 0;
        identity_ = false;
        enabled_ = true;
        for (std::int32_t c = 0; c < maxChannels; ++c)
            s1_[c] = s2_[c] = 0;
    }

    void processStereo(const BlockContext& context);
    void processChannels(const BlockContext& context);

private:
    // Takes the slice's enable and coefficient events; true when the slice is filtered.
    bool takeEvents(std::int32_t frames);
    template <std::int32_t Channels> void filter(const BlockContext& context);

    AudioInport signal_;
    DiscreteParameterInport coefficientEvents_;
    DiscreteParameterInport enable_;
    AudioOutport output_;
    std::int32_t channels_;

    BiquadCoefficients current_{0, 0, 0, 0, 0};
    BiquadCoefficients target_{0, 0, 0, 0, 0};
    BiquadCoefficients increment_{0, 0, 0, 0, 0};
    std::int32_t remaining_ = 0;
    bool identity_ = false;
    bool enabled_ = true;
    double s1_[maxChannels] = {};
    double s2_[maxChannels] = {};
};

} // namespace engine

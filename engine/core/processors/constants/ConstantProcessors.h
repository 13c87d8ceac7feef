#pragma once

#include "engine/core/dsp/AudiobufferOperations.h"
#include "engine/core/graph/Arguments.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/graph/Processor.h"
#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/core/port/EventOutport.h"
#include "engine/core/processors/FixedAudioPortsProcessor.h"

#include <cstdint>

namespace engine {

// The processors of the constant atoms. Command 0 carries the new value (a double for the three
// audio constants, an int32 or a bool for the discrete ones); other ids are ignored.
//
// The ones that only produce a value switch themselves off once it is out: they clear their process
// function and tell their parent, so that nothing calls them until command 0 brings a new value and
// switches them on again. All of this runs on the audio thread.

// Whether a message is command 0 with a value.
inline bool isValueCommand(std::int32_t messageId, const Arguments* arguments) noexcept
{
    return messageId == 0 && arguments && arguments->count() > 0;
}

// Takes the processor out of processing (disabled, no function) unless it is already out.
void switchOff(Processor& processor) noexcept;
// Brings it back, re-caching its function, unless it is already in.
void switchOn(Processor& processor) noexcept;

// A constant signal: the output becomes the constant form of the value (stride 0, the value in its
// first 8 floats, whatever the channel count), then the processor switches off. Outport 0 audio.
class ConstantValueProcessor final : public FixedAudioPortsProcessor<0>
{
public:
    ConstantValueProcessor(const ProcessorCreationRecord& record, const ProcessorCreationParameters&,
                           double value = 0);

    void applyAttribute(std::int32_t messageId, Arguments* arguments) override;
    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context) noexcept;

    float value() const noexcept { return value_; }

private:
    float value_;
};

// out = kernel(input, value) over every channel: input + value (ConstantAdd) or input x value
// (ConstantMultiply); a constant input gives a constant output. Always running. Inport 0 and
// outport 0 audio.
template <void (*kernel)(AudioBuffer* out, const AudioBuffer* s, float x, std::uint32_t frames)>
class ScalarConstantProcessor : public FixedAudioPortsProcessor<1>
{
public:
    ScalarConstantProcessor(const ProcessorCreationRecord& record, const ProcessorCreationParameters&,
                            double value = 0)
        : FixedAudioPortsProcessor(record), value_(static_cast<float>(value))
    {
    }

    void applyAttribute(std::int32_t messageId, Arguments* arguments) override
    {
        if (isValueCommand(messageId, arguments))
            value_ = static_cast<float>(arguments->doubleAt(0));
    }
    ProcessFunction getProcessFunction() override
    {
        return ProcessFunction::of<&ScalarConstantProcessor::process>(this);
    }
    void process(const BlockContext& context) noexcept
    {
        kernel(output(), input(0), value_, static_cast<std::uint32_t>(context.frames));
    }

private:
    float value_;
};

class ConstantAddProcessor final : public ScalarConstantProcessor<AudiobufferOperations::addScalar>
{
public:
    using ScalarConstantProcessor::ScalarConstantProcessor;
};

class ConstantMultiplyProcessor final : public ScalarConstantProcessor<AudiobufferOperations::multiplyScalar>
{
public:
    using ScalarConstantProcessor::ScalarConstantProcessor;
};

// A constant discrete parameter (Event: IntEvent on an integer parameter port, BoolEvent on a
// boolean one). Each slice the output keeps only its last event, carried from before the slice;
// after construction and after each command 0 one slice appends {0, value}, and the slice after
// that switches the processor off: the outport keeps carrying the value for its readers. The
// outport's room (32 events) is reserved when it is built. Outport 0.
template <typename Event> class ConstantParameterProcessor : public Processor
{
public:
    using Value = decltype(Event::value);

    ConstantParameterProcessor(const ProcessorCreationRecord&, const ProcessorCreationParameters&,
                               Value value = {});

    const Outport* getOutport(std::int32_t port) override { return port == 0 ? &output_ : nullptr; }
    Inport* getInport(std::int32_t) override { return nullptr; }
    std::int32_t inportCount() override { return 0; }
    std::int32_t outportCount() override { return 1; }
    void applyAttribute(std::int32_t messageId, Arguments* arguments) override;
    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context) noexcept;

    static constexpr std::int32_t eventCapacity = 32;

private:
    DiscreteParameterOutport output_;
    Value value_;
    bool pending_ = true;
};

class ConstantIntegerValueAtomProcessor final : public ConstantParameterProcessor<IntEvent>
{
public:
    using ConstantParameterProcessor::ConstantParameterProcessor;
};

class ConstantBooleanValueAtomProcessor final : public ConstantParameterProcessor<BoolEvent>
{
public:
    using ConstantParameterProcessor::ConstantParameterProcessor;
};

extern template class ConstantParameterProcessor<IntEvent>;
extern template class ConstantParameterProcessor<BoolEvent>;

} // namespace engine

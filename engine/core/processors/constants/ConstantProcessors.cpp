/*
 * Produces constant audio and constant discrete parameters, doing work only in the slices where a
 * value still has to reach the output. A value command stores the value and calls switchOn;
 * process writes it out and, once nothing is left to write, calls switchOff. The audio constant
 * needs one slice for this, the parameter constant two. The stored value and the processor's
 * disabled flag are the state that links the command path to the processing path.
 */
#include "engine/core/processors/constants/ConstantProcessors.h"

#include "engine/core/dsp/AudiobufferOperations.h"
#include "engine/core/graph/Arguments.h"
#include "engine/core/graph/BlockContext.h"

#include <cstring>
#include <type_traits>

namespace engine {

namespace ops = AudiobufferOperations;

void switchOff(Processor& processor) noexcept
{
    // Repeated calls stop here, so the function is refreshed only when the state really changes.
    if (processor.isDisabled())
        return;
    processor.setDisabled(true);
    processor.refreshProcessFunction(nullptr);
}

void switchOn(Processor& processor) noexcept
{
    if (!processor.isDisabled())
        return;
    processor.setDisabled(false);
    processor.refreshProcessFunction(nullptr);
}

ConstantValueProcessor::ConstantValueProcessor(const ProcessorCreationRecord& record,
                                               const ProcessorCreationParameters&, double value)
    : FixedAudioPortsProcessor(record), value_(static_cast<float>(value))
{
}

void ConstantValueProcessor::applyAttribute(std::int32_t messageId, Arguments* arguments)
{
    if (!isValueCommand(messageId, arguments))
        return;
    value_ = static_cast<float>(arguments->doubleAt(0));
    // If the processor is still on, this does nothing and the next process call picks up the new
    // value.
    switchOn(*this);
}

ProcessFunction ConstantValueProcessor::getProcessFunction()
{
    return ProcessFunction::of<&ConstantValueProcessor::process>(this);
}

void ConstantValueProcessor::process(const BlockContext&) noexcept
{
    AudioBuffer* out = output();
    for (std::uint32_t i = 0; i < AudioBuffer::constantFloats; ++i)
        out->data()[i] = value_;
    out->stride = 0;
    switchOff(*this);
}

namespace {

template <typename Event> constexpr PortKind parameterKind()
{
    // Every event type other than BoolEvent gets an integer port.
    return std::is_same_v<Event, BoolEvent> ? PortKind::boolParameter : PortKind::intParameter;
}

template <typename Value> Value valueOf(const Arguments& arguments) noexcept
{
    if constexpr (std::is_same_v<Value, bool>)
        return arguments.boolAt(0);
    else
        return arguments.int32At(0);
}

} // namespace

template <typename Event>
ConstantParameterProcessor<Event>::ConstantParameterProcessor(const ProcessorCreationRecord&,
                                                              const ProcessorCreationParameters&, Value value)
    : output_(parameterKind<Event>(), eventCapacity), value_(value)
{
}

template <typename Event>
void ConstantParameterProcessor<Event>::applyAttribute(std::int32_t messageId, Arguments* arguments)
{
    if (!isValueCommand(messageId, arguments))
        return;
    value_ = valueOf<Value>(*arguments);
    // Two commands before the next slice give one event, with the later value.
    pending_ = true;
    switchOn(*this);
}

template <typename Event> ProcessFunction ConstantParameterProcessor<Event>::getProcessFunction()
{
    return ProcessFunction::template of<&ConstantParameterProcessor::process>(this);
}

template <typename Event> void ConstantParameterProcessor<Event>::process(const BlockContext&) noexcept
{
    // Must come before the push, so that the new event ends up last and is the one carried next
    // time.
    output_.carryLastValue();
    if (pending_) {
        pending_ = false;
        Event event;
        std::memset(&event, 0, sizeof event); // a boolean's three padding bytes are zero too
        event.time = 0;
        event.value = value_;
        output_.writable<Event>().push(event);
        // Stays on for one more slice: with value 5, this slice pushes {0, 5}, and the next only
        // carries the 5 and switches off.
        return;
    }
    switchOff(*this);
}

// The member templates are defined in this file, so another event type needs its own instantiation
// here.
template class ConstantParameterProcessor<IntEvent>;
template class ConstantParameterProcessor<BoolEvent>;

} // namespace engine

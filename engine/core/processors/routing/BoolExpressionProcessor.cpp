/*
 * Evaluates a boolean formula over several event inputs and emits an event only where the result
 * changes. setExpression builds the tree over values_, and process merges the inputs' events in
 * time order into that array, evaluating again after each distinct step. values_ and result_
 * persist between slices, so quiet inputs need no work. Ports of an unexpected kind or number are
 * reported at construction and leave the merge switched off.
 */
#include "engine/core/processors/routing/BoolExpressionProcessor.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/EventOutport.h"

#include <string>

namespace engine {

namespace {

constexpr std::int32_t maxInputs = 4;

// The events one input reads this slice and how far the merge has come.
struct InputCursor
{
    const BoolEvent* events = nullptr;
    std::int32_t count = 0;
    std::int32_t index = 0;

    bool hasNext() const noexcept { return index < count; }
    // Valid only while hasNext() is true.
    std::int32_t nextTime() const noexcept { return events[index].time; }
};

} // namespace

BoolExpressionProcessor::BoolExpressionProcessor(const ProcessorCreationRecord& record,
                                                 const ProcessorCreationParameters& parameters)
{
    createPorts(record, parameters);
    // The output is written as a discrete boolean parameter and the inputs read as boolean events
    // (BoolEvent): ports of other kinds (a document's atom edited elsewhere) are left alone.
    hasOutput_ = outportCount() >= 1 && record.outputs.kinds[0] == PortKind::boolParameter;
    // Input i feeds the variable 'a' + i, so at most 'a' to 'd' are driven by ports.
    supported_ = inportCount() >= 2 && inportCount() <= maxInputs && hasOutput_;
    for (std::int32_t i = 0; supported_ && i < inportCount(); ++i)
        supported_ = record.inputs.kinds[i] == PortKind::boolParameter;
    if (!supported_)
        reportProcessorFault(base::core::String("Not implemented"), __FILE__, __LINE__);
}

ProcessFunction BoolExpressionProcessor::getProcessFunction()
{
    return ProcessFunction::of<&BoolExpressionProcessor::process>(this);
}

DiscreteParameterOutport& BoolExpressionProcessor::output() const noexcept
{
    return static_cast<DiscreteParameterOutport&>(*outports_[0]);
}

// A refused text is reported and leaves the previous expression and result in place. The local
// parser may go away afterwards, because the tree's leaves point at values_, which belongs to this
// object.
bool BoolExpressionProcessor::setExpression(const char* text)
{
    BoolExpressionParser parser(text, values_);
    std::unique_ptr<BoolExpression> root = parser.parse();
    if (parser.error()) {
        const std::string message = std::string("Illegal state: Parsing error: ") + parser.error() +
                                    " in \"" + (text ? text : "") + "\"";
        reportProcessorFault(base::core::String(message.c_str()), __FILE__, __LINE__);
        return false;
    }
    expression_ = std::move(root);
    result_ = evaluate();
    // Publishes the starting result at once, since process pushes only differences from result_.
    if (hasOutput_)
        output().writable<BoolEvent>().push({0, result_});
    return true;
}

void BoolExpressionProcessor::process(const BlockContext&)
{
    if (!hasOutput_)
        return;
    // Done even when the inputs are unsupported, so the output keeps its last value.
    output().carryLastValue();
    if (!supported_)
        return;
    InputCursor inputs[maxInputs];
    const std::int32_t count = inportCount();
    bool changed = false;
    bool dropped = false;
    for (std::int32_t i = 0; i < count; ++i) {
        const auto* buffer =
            static_cast<const EventBuffer<BoolEvent>*>(resolvedEventBuffer(inports_[i]->source()));
        if (!buffer) {
            // A disconnected input reads false, as one never connected does: a source taken away
            // does not leave its last value behind.
            dropped |= values_[i];
            values_[i] = false;
            continue;
        }
        InputCursor& input = inputs[i];
        input.events = buffer->events();
        input.count = buffer->count();
        // The carried value is in the value array already.
        input.index = input.count > 0 && input.events[0].time == carriedEventTime ? 1 : 0;
        changed |= input.hasNext();
    }
    if (!changed && !dropped)
        return;
    auto& out = output().writable<BoolEvent>();
    // Losing an input that was true can change the result without any event, so it is settled at
    // time 0, before the merge pushes later times.
    if (dropped) {
        const bool value = evaluate();
        if (value != result_)
            out.push({0, value});
        result_ = value;
    }
    // Each round finds the earliest pending time and stops when no input has an event left.
    for (;;) {
        bool any = false;
        std::int32_t time = 0;
        for (std::int32_t i = 0; i < count; ++i) {
            if (inputs[i].hasNext() && (!any || inputs[i].nextTime() < time)) {
                time = inputs[i].nextTime();
                any = true;
            }
        }
        if (!any)
            break;
        // All inputs with an event at this time are taken before evaluating. With "a|b", a falling
        // and b rising together at 512 keep the result true; one by one they could emit a brief
        // false. Two events of one input at the same time take two rounds, in their order.
        for (std::int32_t i = 0; i < count; ++i) {
            if (inputs[i].hasNext() && inputs[i].nextTime() == time)
                values_[i] = inputs[i].events[inputs[i].index++].value;
        }
        const bool value = evaluate();
        if (value != result_)
            out.push({time, value});
        result_ = value;
    }
}

BoolAndProcessor::BoolAndProcessor(const ProcessorCreationRecord& record,
                                   const ProcessorCreationParameters& parameters)
    : BoolExpressionProcessor(record, parameters)
{
    // Set in the constructor body because the base class must have created the ports before the
    // first result can be pushed.
    setExpression("a&b");
}

BoolOrProcessor::BoolOrProcessor(const ProcessorCreationRecord& record,
                                 const ProcessorCreationParameters& parameters)
    : BoolExpressionProcessor(record, parameters)
{
    setExpression("a|b");
}

} // namespace engine

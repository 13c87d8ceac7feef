/*
 * Turns attribute messages into events on a boolean output: setValue stores the value and wakes
 * the processor, and process publishes it and later puts the processor to sleep.
 */
#include "engine/core/processors/routing/BoolAttributeProcessor.h"

#include "engine/core/graph/Arguments.h"

namespace engine {

BoolAttributeProcessor::BoolAttributeProcessor(const ProcessorCreationRecord&,
                                               const ProcessorCreationParameters&)
    : output_(PortKind::boolParameter, 8)
{
    output_.writable<BoolEvent>().push({0, false});
}

void BoolAttributeProcessor::applyAttribute(std::int32_t messageId, Arguments* arguments)
{
    if (messageId == setValueMessage && arguments && arguments->count() > 0)
        setValue(arguments->boolAt(0));
}

ProcessFunction BoolAttributeProcessor::getProcessFunction()
{
    return ProcessFunction::of<&BoolAttributeProcessor::process>(this);
}

void BoolAttributeProcessor::setValue(bool value)
{
    value_ = value;
    changed_ = true;
    if (isDisabled()) {
        setDisabled(false);
        refreshProcessFunction(nullptr);
    }
}

void BoolAttributeProcessor::process(const BlockContext&)
{
    // Carrying comes first so that a new value follows the old one. The slice after a change still
    // runs, so the pushed event becomes the carried value before the processor is disabled.
    output_.carryLastValue();
    if (changed_) {
        changed_ = false;
        output_.writable<BoolEvent>().push({0, value_});
        return;
    }
    setDisabled(true);
    refreshProcessFunction(nullptr);
}

} // namespace engine

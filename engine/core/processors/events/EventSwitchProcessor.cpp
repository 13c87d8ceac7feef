#include "engine/core/processors/events/EventSwitchProcessor.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/EventOutport.h"
#include "engine/core/port/Inport.h"
#include "engine/core/processors/InputBuffers.h"

#include <cstring>
#include <span>

namespace engine {

EventSwitchProcessor::EventSwitchProcessor(const ProcessorCreationRecord& record,
                                           const ProcessorCreationParameters& parameters)
{
    createPorts(record, parameters);
    // Every port read or written as what process takes it for: events in and the same events out,
    // BoolEvents on the switch.
    const std::span<const PortKind> in = record.inputs.view();
    const std::span<const PortKind> out = record.outputs.view();
    fits_ = in.size() == 2 && out.size() == 1 && isEventKind(in[0]) && out[0] == in[0] &&
            in[1] == PortKind::boolParameter && dynamic_cast<EventInport*>(inports_[0].get()) &&
            dynamic_cast<DiscreteParameterInport*>(inports_[1].get()) &&
            dynamic_cast<EventOutport*>(outports_[0].get());
}

ProcessFunction EventSwitchProcessor::getProcessFunction()
{
    // A record that does not fit runs nothing.
    return fits_ ? ProcessFunction::of<&EventSwitchProcessor::process>(this) : ProcessFunction{};
}

void EventSwitchProcessor::process(const BlockContext&)
{
    EventBufferBase& out = static_cast<EventOutport&>(*outports_[0]).writableBuffer();
    out.clear();
    const EventBufferBase* in = resolvedEventBuffer(inports_[0]->source());
    const EventsOf<BoolEvent> switches(inports_[1].get());
    if (!in || in->count() == 0 || switches.count == 0 || in->eventSize() != out.eventSize())
        return;
    const std::int32_t size = in->eventSize();
    const std::byte* events = in->data();
    if (switches.count == 1) {
        if (switches.events[0].value) {
            for (std::int32_t i = 0; i < in->count(); ++i)
                out.pushBytes(events + i * size);
        }
        return;
    }
    // Both lists are in time order: the switch event in effect only moves forward. Before the
    // first switch event the first one counts.
    std::int32_t current = 0;
    for (std::int32_t i = 0; i < in->count(); ++i) {
        const std::byte* event = events + i * size;
        std::int32_t time;
        std::memcpy(&time, event, sizeof time);
        const std::int32_t frameTime = time & ~0xFF;
        while (current + 1 < switches.count && switches.events[current + 1].time <= frameTime)
            ++current;
        if (switches.events[current].value)
            out.pushBytes(event);
    }
}

} // namespace engine

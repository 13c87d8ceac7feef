#include "engine/core/processors/events/EventSwitchProcessor.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/EventOutport.h"
#include "engine/core/port/Inport.h"
#include "engine/core/processors/InputBuffers.h"

#include <cstring>

namespace engine {

EventSwitchProcessor::EventSwitchProcessor(const ProcessorCreationRecord& record,
                                           const ProcessorCreationParameters& parameters)
{
    createPorts(record, parameters);
}

ProcessFunction EventSwitchProcessor::getProcessFunction()
{
    // Events in and out: ports of other kinds (a record that does not fit) run nothing.
    const bool fits = inportCount() == 2 && outportCount() == 1 &&
                      dynamic_cast<EventInport*>(inports_[0].get()) &&
                      dynamic_cast<EventOutport*>(outports_[0].get());
    return fits ? ProcessFunction::of<&EventSwitchProcessor::process>(this) : ProcessFunction{};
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

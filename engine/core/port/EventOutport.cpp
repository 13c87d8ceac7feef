/*
 * Keeps the event buffer behind the base class's untyped pointer and marks a discrete parameter's
 * last event with carriedEventTime, the stamp by which discreteParameterChanged later tells an old
 * value from a new one.
 */
#include "engine/core/port/EventOutport.h"

#include "base/core/Assertion.h"

#include <cstring>

namespace engine {

EventOutport::EventOutport(PortKind kind, std::int32_t capacity)
{
    buffer_ = EventBufferBase::create(kind, capacity);
}

EventOutport::~EventOutport()
{
    delete static_cast<EventBufferBase*>(buffer_);
}

EventBufferBase& EventOutport::writableBuffer()
{
    if (!buffer_)
        BASE_FATAL(base::core::String("Illegal state: Only const access is allowed to virtual event ports"));
    return *static_cast<EventBufferBase*>(buffer_);
}

void DiscreteParameterOutport::carryLastValue() noexcept
{
    auto* events = static_cast<EventBufferBase*>(buffer_);
    if (!events || events->count() == 0)
        return;
    std::byte* first = events->data();
    if (events->count() > 1) {
        // With three 8-byte events the last one starts at byte 16 and is copied to byte 0.
        const std::byte* last = first + static_cast<std::size_t>(events->count() - 1) * events->eventSize();
        std::memcpy(first, last, static_cast<std::size_t>(events->eventSize()));
        events->truncate(1);
    }
    // Stamped after the copy, which would overwrite it; the time leads the event, so the value
    // stays.
    std::memcpy(first, &carriedEventTime, sizeof carriedEventTime);
}

bool discreteParameterChanged(const Outport* outport) noexcept
{
    const EventBufferBase* events = resolvedEventBuffer(outport);
    if (!events || events->count() != 1)
        return true;
    std::int32_t time;
    std::memcpy(&time, events->data(), sizeof time);
    return time != carriedEventTime;
}

} // namespace engine

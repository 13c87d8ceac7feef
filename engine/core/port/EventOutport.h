#pragma once

#include "engine/core/port/EventBuffer.h"
#include "engine/core/port/Outport.h"

namespace engine {

// An outport whose own buffer is an event buffer, owned and deleted by the outport.
class EventOutport : public Outport
{
public:
    // With an empty buffer of the kind's event type; none for a kind without one.
    EventOutport(PortKind kind, std::int32_t capacity);
    ~EventOutport() override;

    // The own buffer for the producing processor. Asking an outport without one (a virtual event
    // outport) is fatal: "Illegal state: Only const access is allowed to virtual event ports".
    EventBufferBase& writableBuffer();
    template <typename T> EventBuffer<T>& writable()
    {
        return static_cast<EventBuffer<T>&>(writableBuffer());
    }
    const EventBufferBase* buffer() const noexcept { return static_cast<const EventBufferBase*>(buffer_); }

protected:
    EventOutport() = default;
};

// An event outport used only through its link; only read access is allowed to it.
class VirtualEventOutport : public EventOutport
{
public:
    VirtualEventOutport() = default;
};

// The event outport of a discrete parameter (kinds 18 to 21). It keeps the parameter's last value
// across blocks: at the end of its block the owning processor calls carryLastValue, which leaves
// the last event alone in the buffer, timed carriedEventTime.
class DiscreteParameterOutport : public EventOutport
{
public:
    DiscreteParameterOutport(PortKind kind, std::int32_t capacity) : EventOutport(kind, capacity) {}

    void carryLastValue() noexcept;
};

// The event buffer at the end of the outport's chain; null when there is none.
inline const EventBufferBase* resolvedEventBuffer(const Outport* outport) noexcept
{
    return static_cast<const EventBufferBase*>(Outport::resolvedBuffer(outport));
}

// False only when the resolved buffer holds exactly one event and it is the value carried from
// before the slice; true otherwise, also without a buffer.
bool discreteParameterChanged(const Outport* outport) noexcept;

} // namespace engine

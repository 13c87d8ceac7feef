#pragma once

#include "engine/core/port/EventBuffer.h"
#include "engine/core/port/EventOutport.h"
#include "engine/core/port/Inport.h"

#include <cstdint>

namespace engine {

// The boolean events a discrete boolean inport reads in this slice: those of the buffer its
// source resolves to, none when it is not connected. The first may be the value carried from
// before the slice (carriedEventTime).
struct BoolEventView
{
    explicit BoolEventView(const Inport& inport) noexcept
    {
        if (const auto* buffer =
                static_cast<const EventBuffer<BoolEvent>*>(resolvedEventBuffer(inport.source()))) {
            events = buffer->events();
            count = buffer->count();
        }
    }

    // Nothing happens in the slice: no event, or only the carried value.
    bool onlyCarried() const noexcept
    {
        return count == 0 || (count == 1 && events[0].time == carriedEventTime);
    }
    // The value of the last event not later than the slice's first frame (the carried one counts);
    // false without one.
    bool valueAtStart() const noexcept
    {
        bool value = false;
        for (std::int32_t i = 0; i < count && events[i].time <= 0; ++i)
            value = events[i].value;
        return value;
    }

    const BoolEvent* events = nullptr;
    std::int32_t count = 0;
};

} // namespace engine

#pragma once
// How the event and note atoms read their control inports: an audio inport by its first channel,
// an event inport (value, integer or boolean events, discrete parameters included) by the value of
// its events. An unconnected inport, or one without events, reads the caller's fallback.

#include "engine/core/port/Event.h"
#include "engine/core/port/PortKind.h"
#include "engine/core/processors/InputBuffers.h"

#include <cstdint>

namespace engine {

// One control inport with the kind its processor was built with.
class ControlInput
{
public:
    ControlInput() = default;
    ControlInput(const Inport* inport, PortKind kind) noexcept : inport_(inport), kind_(kind) {}

    bool isConnected() const noexcept { return inport_ && inport_->isConnected(); }

    // The first value of the slice: frame 0 of audio, the first event's value.
    double first(double otherwise) const noexcept
    {
        if (isAudioKind(kind_))
            return monoAt(*audioInputOf(inport_), 0);
        return eventValue(0, otherwise, false);
    }
    // The last value of the slice: the last event's value (audio reads its last frame's value only
    // through at()).
    double last(double otherwise) const noexcept
    {
        if (isAudioKind(kind_))
            return monoAt(*audioInputOf(inport_), 0);
        return eventValue(-1, otherwise, false);
    }
    // The value at a frame: audio's sample there, else the value of the last event at or before the
    // frame (a carried value counts as before the slice).
    double at(std::int32_t frame, double otherwise) const noexcept
    {
        if (isAudioKind(kind_))
            return monoAt(*audioInputOf(inport_), frame);
        return eventValue(frame, otherwise, true);
    }

private:
    // index 0: first event, -1: last event; with `untilFrame` the last event at or before `index`.
    double eventValue(std::int32_t index, double otherwise, bool untilFrame) const noexcept
    {
        switch (kind_) {
        case PortKind::floatValue:
            return pick<FloatEvent>(index, otherwise, untilFrame);
        case PortKind::intValue:
        case PortKind::intParameter:
            return pick<IntEvent>(index, otherwise, untilFrame);
        case PortKind::boolParameter:
            return pick<BoolEvent>(index, otherwise, untilFrame);
        default:
            return otherwise;
        }
    }
    template <typename E> double pick(std::int32_t index, double otherwise, bool untilFrame) const noexcept
    {
        const EventsOf<E> events(inport_);
        if (events.count == 0)
            return otherwise;
        if (!untilFrame)
            return double(events.events[index < 0 ? events.count - 1 : 0].value);
        double value = otherwise;
        const std::int64_t limit = std::int64_t(index) * 256;
        for (std::int32_t i = 0; i < events.count && events.events[i].time <= limit; ++i)
            value = double(events.events[i].value);
        return value;
    }

    const Inport* inport_ = nullptr;
    PortKind kind_ = PortKind::none;
};

} // namespace engine

#pragma once
// What a processor reads from its inports in a slice: the audio buffer or the events its source
// resolves to now, with an unconnected inport reading silence or no events.

#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/port/EventBuffer.h"
#include "engine/core/port/EventOutport.h"
#include "engine/core/port/Inport.h"
#include "engine/core/port/SilentOutports.h"

#include <cstdint>
#include <memory>

namespace engine {

// The audio an inport reads; the mono constant zero while it has no source.
inline const AudioBuffer* audioInputOf(const Inport* inport) noexcept
{
    const AudioBuffer* buffer = inport ? resolvedAudioBuffer(inport->source()) : nullptr;
    return buffer ? buffer : silentMonoOutport().buffer();
}

// The own buffer of an audio outport of the processor's.
inline AudioBuffer* audioOutputOf(const std::unique_ptr<Outport>& outport) noexcept
{
    return static_cast<AudioOutport&>(*outport).buffer();
}

// Channel 0 of an audio buffer at a frame, constant or signal alike.
inline float monoAt(const AudioBuffer& buffer, std::int32_t frame) noexcept
{
    return buffer.data()[frame * buffer.stride];
}

// The events of one type an inport reads in this slice; none while it has no source.
template <typename T> struct EventsOf
{
    explicit EventsOf(const Inport* inport) noexcept
    {
        if (const auto* buffer =
                inport ? static_cast<const EventBuffer<T>*>(resolvedEventBuffer(inport->source()))
                       : nullptr) {
            events = buffer->events();
            count = buffer->count();
        }
    }
    // Nothing new in the slice: no event, or only the value carried from before it.
    bool onlyCarried() const noexcept
    {
        return count == 0 || (count == 1 && events[0].time == carriedEventTime);
    }

    const T* events = nullptr;
    std::int32_t count = 0;
};

// The value of the last event of type Event that an inport reads this slice; `otherwise` when it
// has no source or no event.
template <typename Event, typename T> T lastValue(const Inport& inport, T otherwise) noexcept
{
    const EventsOf<Event> events(&inport);
    return events.count > 0 ? T(events.events[events.count - 1].value) : otherwise;
}

} // namespace engine

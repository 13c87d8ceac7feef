#pragma once

#include "engine/core/port/EventOutport.h"

#include <memory>

namespace engine {

// An event outport whose room can be replaced: a node starts with a small one and takes the room
// its declared capacity calls for when it first needs it, made on the model thread.
class SwappableEventOutport : public EventOutport
{
public:
    using EventOutport::EventOutport;

    // Takes `room` (of the same event type) as the own buffer and gives back the one it had. The
    // owner's thread, or the model thread while the outport is not reachable; allocates and frees
    // nothing.
    std::unique_ptr<EventBufferBase> swapRoom(std::unique_ptr<EventBufferBase> room) noexcept
    {
        std::unique_ptr<EventBufferBase> old(static_cast<EventBufferBase*>(buffer_));
        buffer_ = room.release();
        return old;
    }
};

} // namespace engine

#pragma once

#include "engine/core/port/EventBuffer.h"
#include "engine/core/port/SwappableEventOutport.h"
#include "engine/mirror/PreparedSwap.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace kvl::mirror {

// An event outport's room of `capacity` events, made on the model thread and swapped in ahead of
// the commands that first need it; the room the outport had goes back with the batch.
class EventRoomSwap final : public PreparedSwap
{
public:
    EventRoomSwap(engine::SwappableEventOutport& port, engine::PortKind kind, std::int32_t capacity)
        : port_(port), room_(engine::EventBufferBase::create(kind, capacity))
    {
    }
    void swapIn() noexcept override { room_ = port_.swapRoom(std::move(room_)); }

    // The swap of a room that is needed once: null when `prepared` was set already, which it is
    // afterwards. Model thread.
    static std::unique_ptr<PreparedSwap> once(bool& prepared, engine::SwappableEventOutport& port,
                                              engine::PortKind kind, std::int32_t capacity)
    {
        if (std::exchange(prepared, true))
            return nullptr;
        return std::make_unique<EventRoomSwap>(port, kind, capacity);
    }

private:
    engine::SwappableEventOutport& port_;
    std::unique_ptr<engine::EventBufferBase> room_;
};

} // namespace kvl::mirror

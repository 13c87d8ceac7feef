/*
 * Stores an event's duration and posts it on every call.
 */
#include "kavel_core/EnduringEvent.h"

#include "engine/mirror/EventMessages.h"

namespace kvl::core {

void EnduringEvent::applyDuration(double value)
{
    storeAndPostAlways(messages::event::duration, duration_, value);
}

} // namespace kvl::core

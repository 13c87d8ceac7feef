/*
 * Stores a note's effective mute state and posts it even when unchanged.
 */
#include "kavel_core/NoteEvent.h"

#include "engine/mirror/EventMessages.h"

namespace kvl::core {

void NoteEvent::applyIsEffectivelyMuted(bool value)
{
    storeAndPostAlways(messages::event::effectivelyMuted, isEffectivelyMuted_, value);
}

} // namespace kvl::core

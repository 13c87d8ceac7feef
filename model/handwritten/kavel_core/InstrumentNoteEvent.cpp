/*
 * Makes the note's node with the effective mute state, not a flag of the note alone, next to its
 * timing, content, pitch and velocities.
 */
#include "kavel_core/InstrumentNoteEvent.h"

#include "kavel_core/ChildNodes.h"
#include "kavel_core/Timeline.h"

#include "engine/mirror/timelines/EventNode.h"

namespace kvl::core {

mirror::EngineObjectNode* InstrumentNoteEvent::createEngineNode()
{
    return new mirror::InstrumentNoteEventNode(
        this, getTime(), getDuration(), nodeOf<mirror::EngineObjectNode>(getContentTimeline()),
        getIsEffectivelyMuted(), getPitch(), getNoteOnVelocity(), getNoteOffVelocity());
}

} // namespace kvl::core

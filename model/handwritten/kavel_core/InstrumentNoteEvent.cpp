#include "kavel_core/InstrumentNoteEvent.h"

#include "kavel_core/ChildNodes.h"
#include "kavel_core/Timeline.h"

#include "engine/mirror/timelines/EventNode.h"

namespace kvl::core {

EngineObjectNode* InstrumentNoteEvent::createEngineNode()
{
    return new InstrumentNoteEventNode(
        this, getTime(), getDuration(), nodeOf<EngineObjectNode>(getContentTimeline()),
        getIsEffectivelyMuted(), getPitch(), getNoteOnVelocity(), getNoteOffVelocity());
}

} // namespace kvl::core

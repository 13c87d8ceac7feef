/*
 * Makes the clip's node from its time, duration and clip settings, and passes the content timeline
 * as its node, since the engine side links nodes and not model objects.
 */
#include "kavel_core/InstrumentNoteClipEvent.h"

#include "kavel_core/ChildNodes.h"
#include "kavel_core/Timeline.h"

#include "engine/mirror/timelines/EventNode.h"

namespace kvl::core {

mirror::EngineObjectNode* InstrumentNoteClipEvent::createEngineNode()
{
    return new mirror::InstrumentNoteClipEventNode(this, getTime(), getDuration(),
                                                   nodeOf<mirror::EngineObjectNode>(getContentTimeline()),
                                                   clipSettings());
}

} // namespace kvl::core

#include "kavel_core/InstrumentNoteClipEvent.h"

#include "kavel_core/ChildNodes.h"
#include "kavel_core/Timeline.h"

#include "engine/mirror/timelines/EventNode.h"

namespace kvl::core {

EngineObjectNode* InstrumentNoteClipEvent::createEngineNode()
{
    return new InstrumentNoteClipEventNode(this, getTime(), getDuration(),
                                           nodeOf<EngineObjectNode>(getContentTimeline()), clipSettings());
}

} // namespace kvl::core

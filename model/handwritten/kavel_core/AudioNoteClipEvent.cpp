#include "kavel_core/AudioNoteClipEvent.h"

#include "kavel_core/ChildNodes.h"
#include "kavel_core/Timeline.h"

#include "engine/mirror/timelines/EventNode.h"

namespace kvl::core {

EngineObjectNode* AudioNoteClipEvent::createEngineNode()
{
    return new AudioNoteClipEventNode(this, getTime(), getDuration(),
                                      nodeOf<EngineObjectNode>(getContentTimeline()), clipSettings());
}

} // namespace kvl::core

/*
 * Builds the node of an audio note clip from its time, its duration, the node of its content
 * timeline and its clip settings.
 */
#include "kavel_core/AudioNoteClipEvent.h"

#include "kavel_core/ChildNodes.h"
#include "kavel_core/Timeline.h"

#include "engine/mirror/timelines/EventNode.h"

namespace kvl::core {

mirror::EngineObjectNode* AudioNoteClipEvent::createEngineNode()
{
    return new mirror::AudioNoteClipEventNode(this, getTime(), getDuration(),
                                              nodeOf<mirror::EngineObjectNode>(getContentTimeline()),
                                              clipSettings());
}

} // namespace kvl::core

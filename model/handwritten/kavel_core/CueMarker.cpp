/*
 * Builds a cue marker's node, which starts with the marker's current time.
 */
#include "kavel_core/CueMarker.h"

#include "engine/mirror/timelines/EventNode.h"

namespace kvl::core {

mirror::EngineObjectNode* CueMarker::createEngineNode()
{
    return new mirror::CueMarkerNode(this, getTime());
}

} // namespace kvl::core

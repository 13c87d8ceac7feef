#include "kavel_core/CueMarker.h"

#include "engine/mirror/timelines/EventNode.h"

namespace kvl::core {

EngineObjectNode* CueMarker::createEngineNode()
{
    return new CueMarkerNode(this, getTime());
}

} // namespace kvl::core

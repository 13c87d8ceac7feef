#include "kavel_core/SimpleMarkerEvent.h"

#include "engine/mirror/timelines/EventNode.h"

namespace kvl::core {

EngineObjectNode* SimpleMarkerEvent::createEngineNode()
{
    return new EventNode(this, getTime(), 0.0);
}

} // namespace kvl::core

/*
 * Builds the marker's event node from the time held at that moment and a fixed 0.0.
 */
#include "kavel_core/SimpleMarkerEvent.h"

#include "engine/mirror/timelines/EventNode.h"

namespace kvl::core {

mirror::EngineObjectNode* SimpleMarkerEvent::createEngineNode()
{
    return new mirror::EventNode(this, getTime(), 0.0);
}

} // namespace kvl::core

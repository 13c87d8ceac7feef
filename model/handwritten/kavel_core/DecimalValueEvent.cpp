/*
 * Makes an automation event's node from the time, value and curvature it holds now.
 */
#include "kavel_core/DecimalValueEvent.h"

#include "engine/mirror/timelines/EventNode.h"

namespace kvl::core {

mirror::EngineObjectNode* DecimalValueEvent::createEngineNode()
{
    return new mirror::DecimalValueEventNode(this, getTime(), getValue(), getCurvature());
}

} // namespace kvl::core

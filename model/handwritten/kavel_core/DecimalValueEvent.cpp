#include "kavel_core/DecimalValueEvent.h"

#include "engine/mirror/timelines/EventNode.h"

namespace kvl::core {

EngineObjectNode* DecimalValueEvent::createEngineNode()
{
    return new DecimalValueEventNode(this, getTime(), getValue(), getCurvature());
}

} // namespace kvl::core

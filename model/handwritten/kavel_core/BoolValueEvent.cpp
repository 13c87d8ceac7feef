#include "kavel_core/BoolValueEvent.h"

#include "engine/mirror/timelines/EventNode.h"

namespace kvl::core {

EngineObjectNode* BoolValueEvent::createEngineNode()
{
    return new BoolValueEventNode(this, getTime(), getValue());
}

} // namespace kvl::core

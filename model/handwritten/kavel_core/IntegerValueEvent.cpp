#include "kavel_core/IntegerValueEvent.h"

#include "engine/mirror/timelines/EventNode.h"

namespace kvl::core {

EngineObjectNode* IntegerValueEvent::createEngineNode()
{
    return new IntegerValueEventNode(this, getTime(), getValue());
}

} // namespace kvl::core

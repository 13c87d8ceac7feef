#include "kavel_core/OnsetEvent.h"

#include "engine/mirror/timelines/EventNode.h"

namespace kvl::core {

EngineObjectNode* OnsetEvent::createEngineNode()
{
    return new OnsetEventNode(this, getTime());
}

} // namespace kvl::core

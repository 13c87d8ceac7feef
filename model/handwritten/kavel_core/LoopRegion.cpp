#include "kavel_core/LoopRegion.h"

#include "engine/mirror/timelines/EventNode.h"

namespace kvl::core {

EngineObjectNode* LoopRegion::createEngineNode()
{
    return new LoopRegionEventNode(this, getTime(), getDuration());
}

} // namespace kvl::core

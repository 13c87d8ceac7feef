/*
 * Builds the loop's engine node from the time and duration held at creation.
 */
#include "kavel_core/LoopRegion.h"

#include "engine/mirror/timelines/EventNode.h"

namespace kvl::core {

mirror::EngineObjectNode* LoopRegion::createEngineNode()
{
    return new mirror::LoopRegionEventNode(this, getTime(), getDuration());
}

} // namespace kvl::core

#include "kavel_core/WarpEvent.h"

#include "engine/mirror/timelines/EventNode.h"

namespace kvl::core {

EngineObjectNode* WarpEvent::createEngineNode()
{
    return new WarpEventNode(this, getTime(), getSampleTime());
}

} // namespace kvl::core

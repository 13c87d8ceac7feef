#include "kavel_core/MonitoringRouter.h"

#include "engine/mirror/routing/MonitoringRouterNode.h"
#include "kavel_core/NodeFormat.h"

namespace kvl::core {

EngineObjectNode* MonitoringRouter::createEngineNode()
{
    return new MonitoringRouterNode(this, nodeBlockFrames(*this));
}

} // namespace kvl::core

#include "kavel_core/MonitoringRouter.h"

#include "engine/mirror/routing/MonitoringRouterNode.h"
#include "engine/mirror/routing/RoutingMessages.h"
#include "kavel_core/NodeFormat.h"

namespace kvl::core {

EngineObjectNode* MonitoringRouter::createEngineNode()
{
    return new MonitoringRouterNode(this, nodeBlockFrames(*this), monoPreview_, soloAsCue_);
}

void MonitoringRouter::applySoloAsCue(bool value)
{
    storeAndPostAlways(routing_messages::soloAsCue, soloAsCue_, value);
}

void MonitoringRouter::applyMonoPreview(bool value)
{
    storeAndPostAlways(routing_messages::monoPreview, monoPreview_, value);
}

} // namespace kvl::core

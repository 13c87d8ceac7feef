#include "kavel_core/MonitoringRouterAudioDestination.h"

#include "engine/mirror/routing/AudioDestinationNode.h"
#include "kavel_core/NodeFormat.h"

namespace kvl::core {

EngineObjectNode* MonitoringRouterAudioDestination::createEngineNode()
{
    return new MonitoringRouterAudioDestinationNode(this, nodeBlockFrames(*this), 2);
}

} // namespace kvl::core

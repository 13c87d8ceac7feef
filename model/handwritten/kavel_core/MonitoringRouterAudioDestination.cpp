#include "kavel_core/MonitoringRouterAudioDestination.h"

#include "engine/mirror/routing/AudioDestinationNode.h"
#include "kavel_core/NodeFormat.h"

namespace kvl::core {

EngineObjectNode* MonitoringRouterAudioDestination::createEngineNode()
{
    return withListedSources(new MonitoringRouterAudioDestinationNode(this, nodeBlockFrames(*this),
                                                                      busChannels(getAudioBusType())));
}

} // namespace kvl::core

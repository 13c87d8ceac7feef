/*
 * Makes the node of the router's input from the block size and its bus type's channels, and passes
 * it through withListedSources.
 */
#include "kavel_core/MonitoringRouterAudioDestination.h"

#include "engine/mirror/routing/AudioDestinationNode.h"
#include "kavel_core/NodeFormat.h"

namespace kvl::core {

mirror::EngineObjectNode* MonitoringRouterAudioDestination::createEngineNode()
{
    return withListedSources(new mirror::MonitoringRouterAudioDestinationNode(
        this, nodeBlockFrames(*this), busChannels(getAudioBusType())));
}

} // namespace kvl::core

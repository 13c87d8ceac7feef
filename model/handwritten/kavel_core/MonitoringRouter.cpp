/*
 * Makes the router's node with the block size and the current state of both switches, then hands
 * it the nodes of its destination and of the source it pulls.
 */
#include "kavel_core/MonitoringRouter.h"

#include "engine/mirror/routing/AudioDestinationNode.h"
#include "engine/mirror/routing/MonitoringRouterNode.h"
#include "engine/mirror/routing/SourceBusNodes.h"
#include "kavel_core/MonitoringRouterAudioDestination.h"
#include "kavel_core/NodeFormat.h"
#include "kavel_core/SendAudioSource.h"

namespace kvl::core {

mirror::EngineObjectNode* MonitoringRouter::createEngineNode()
{
    auto* node = new mirror::MonitoringRouterNode(this, nodeBlockFrames(*this), monoPreview_, soloAsCue_);
    MonitoringRouterAudioDestination* destination = getDestination();
    SendAudioSource* source = getSourceToPull();
    // A missing destination or source goes in as null, so adopt is called in each case.
    node->adopt(destination ? static_cast<mirror::AudioDestinationNode*>(destination->getEngineNode())
                            : nullptr,
                source ? static_cast<mirror::SendAudioSourceNode*>(source->getEngineNode()) : nullptr);
    return node;
}

} // namespace kvl::core

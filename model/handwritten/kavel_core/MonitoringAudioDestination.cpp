/*
 * Makes the destination's node with the block size and the channels of its bus type, then passes
 * it through withListedSources before returning it.
 */
#include "kavel_core/MonitoringAudioDestination.h"

#include "engine/mirror/routing/AudioDestinationNode.h"
#include "kavel_core/NodeFormat.h"

namespace kvl::core {

mirror::EngineObjectNode* MonitoringAudioDestination::createEngineNode()
{
    return withListedSources(new mirror::MonitoringAudioDestinationNode(this, nodeBlockFrames(*this),
                                                                        busChannels(getAudioBusType())));
}

} // namespace kvl::core

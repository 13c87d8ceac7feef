#include "kavel_core/TrackAudioDestination.h"

#include "engine/mirror/routing/AudioDestinationNode.h"
#include "kavel_core/NodeFormat.h"

namespace kvl::core {

EngineObjectNode* TrackAudioDestination::createEngineNode()
{
    return withListedSources(
        new TrackAudioDestinationNode(this, nodeBlockFrames(*this), busChannels(getAudioBusType())));
}

} // namespace kvl::core

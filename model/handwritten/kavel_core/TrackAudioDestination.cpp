/*
 * Makes the engine node of a track's audio destination, sized by block length and bus channels,
 * with its listed sources.
 */
#include "kavel_core/TrackAudioDestination.h"

#include "engine/mirror/routing/AudioDestinationNode.h"
#include "kavel_core/NodeFormat.h"

namespace kvl::core {

mirror::EngineObjectNode* TrackAudioDestination::createEngineNode()
{
    return withListedSources(
        new mirror::TrackAudioDestinationNode(this, nodeBlockFrames(*this), busChannels(getAudioBusType())));
}

} // namespace kvl::core

#include "kavel_core/TrackAudioDestination.h"

#include "engine/mirror/routing/AudioDestinationNode.h"
#include "kavel_core/NodeFormat.h"

namespace kvl::core {

EngineObjectNode* TrackAudioDestination::createEngineNode()
{
    return new TrackAudioDestinationNode(this, nodeBlockFrames(*this), 2);
}

} // namespace kvl::core

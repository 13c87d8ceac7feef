#include "kavel_core/MonitoringAudioDestination.h"

#include "engine/mirror/routing/AudioDestinationNode.h"
#include "kavel_core/NodeFormat.h"

namespace kvl::core {

EngineObjectNode* MonitoringAudioDestination::createEngineNode()
{
    return new MonitoringAudioDestinationNode(this, nodeBlockFrames(*this), 2);
}

} // namespace kvl::core

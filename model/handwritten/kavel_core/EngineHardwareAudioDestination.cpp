#include "kavel_core/EngineHardwareAudioDestination.h"

#include "engine/mirror/routing/AudioDestinationNode.h"
#include "kavel_core/NodeFormat.h"

namespace kvl::core {

EngineObjectNode* EngineHardwareAudioDestination::createEngineNode()
{
    auto* node = new EngineHardwareAudioDestinationNode(this, nodeBlockFrames(*this), 2);
    node->setUsedForCueAndPreview(getShouldBeUsedForCueAndPreview());
    return node;
}

} // namespace kvl::core

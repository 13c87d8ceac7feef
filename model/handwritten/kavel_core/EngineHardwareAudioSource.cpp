#include "kavel_core/EngineHardwareAudioSource.h"

#include "engine/mirror/routing/HardwareAudioSourceNode.h"
#include "kavel_core/NodeFormat.h"

namespace kvl::core {

EngineObjectNode* EngineHardwareAudioSource::createEngineNode()
{
    return new HardwareAudioSourceNode(this, nodeBlockFrames(*this), 2);
}

} // namespace kvl::core

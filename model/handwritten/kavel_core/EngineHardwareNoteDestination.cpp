#include "kavel_core/EngineHardwareNoteDestination.h"

#include "engine/mirror/routing/HardwareAudioSourceNode.h"

namespace kvl::core {

EngineObjectNode* EngineHardwareNoteDestination::createEngineNode()
{
    return new HardwareNoteDestinationNode(this);
}

} // namespace kvl::core

#include "kavel_core/EngineDeviceMidiNoteDestination.h"

#include "engine/mirror/routing/NoteDestinationNode.h"

namespace kvl::core {

EngineObjectNode* EngineDeviceMidiNoteDestination::createEngineNode()
{
    return withListedSources(new EngineDeviceMidiNoteDestinationNode(this));
}

} // namespace kvl::core

#include "kavel_core/EngineDeviceMidiNoteDestination.h"

#include "engine/mirror/routing/NoteDestinationNode.h"

namespace kvl::core {

mirror::EngineObjectNode* EngineDeviceMidiNoteDestination::createEngineNode()
{
    return withListedSources(new mirror::EngineDeviceMidiNoteDestinationNode(this));
}

} // namespace kvl::core

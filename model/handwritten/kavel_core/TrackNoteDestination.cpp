#include "kavel_core/TrackNoteDestination.h"

#include "engine/mirror/routing/NoteDestinationNode.h"

namespace kvl::core {

EngineObjectNode* TrackNoteDestination::createEngineNode()
{
    return new NoteDestinationNode(this);
}

} // namespace kvl::core

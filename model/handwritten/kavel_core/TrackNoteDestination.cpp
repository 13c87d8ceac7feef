#include "kavel_core/TrackNoteDestination.h"

#include "engine/mirror/routing/NoteDestinationNode.h"

namespace kvl::core {

EngineObjectNode* TrackNoteDestination::createEngineNode()
{
    return withListedSources(new NoteDestinationNode(this));
}

} // namespace kvl::core

#include "kavel_core/TrackNoteDestination.h"

#include "kavel_core/Track.h"

#include "engine/mirror/routing/NoteDestinationNode.h"

namespace kvl::core {

EngineObjectNode* TrackNoteDestination::createEngineNode()
{
    // A track's destination gets its output's room from the track, once notes can reach it.
    return withListedSources(
        new NoteDestinationNode(this, dynamic_cast<const Track*>(getParent()) != nullptr));
}

} // namespace kvl::core

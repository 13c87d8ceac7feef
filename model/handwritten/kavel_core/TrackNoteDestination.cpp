#include "kavel_core/TrackNoteDestination.h"

#include "kavel_core/Track.h"

#include "engine/mirror/routing/NoteDestinationNode.h"

namespace kvl::core {

mirror::EngineObjectNode* TrackNoteDestination::createEngineNode()
{
    // A track's destination gets its output's room from the track, once notes can reach it.
    return withListedSources(
        new mirror::NoteDestinationNode(this, dynamic_cast<const Track*>(getParent()) != nullptr));
}

} // namespace kvl::core

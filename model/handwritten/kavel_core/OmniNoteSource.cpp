#include "kavel_core/OmniNoteSource.h"

#include "engine/mirror/routing/NoteSourceNode.h"

namespace kvl::core {

EngineObjectNode* OmniNoteSource::createEngineNode()
{
    return new OmniNoteSourceNode(this);
}

} // namespace kvl::core

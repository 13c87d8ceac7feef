/*
 * Creates the engine node that stands for the omni note source.
 */
#include "kavel_core/OmniNoteSource.h"

#include "engine/mirror/routing/NoteSourceNode.h"

namespace kvl::core {

mirror::EngineObjectNode* OmniNoteSource::createEngineNode()
{
    return new mirror::OmniNoteSourceNode(this);
}

} // namespace kvl::core

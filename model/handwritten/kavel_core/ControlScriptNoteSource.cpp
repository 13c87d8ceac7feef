#include "kavel_core/ControlScriptNoteSource.h"

#include "engine/mirror/routing/NoteSourceNode.h"

namespace kvl::core {

EngineObjectNode* ControlScriptNoteSource::createEngineNode()
{
    return new ControlScriptNoteSourceNode(this);
}

} // namespace kvl::core

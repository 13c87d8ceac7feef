#include "kavel_core/ControlScriptNoteSource.h"

#include "engine/mirror/EngineContext.h"
#include "engine/mirror/routing/NoteSourceNode.h"

namespace kvl::core {

mirror::EngineObjectNode* ControlScriptNoteSource::createEngineNode()
{
    // The note input id is read once: the script's source keeps its ring for its whole life.
    const mirror::EngineContext* context = engineContext();
    engine::NoteInputRings* rings = context ? context->noteInputRings() : nullptr;
    return new mirror::ControlScriptNoteSourceNode(
        this, rings ? rings->noteInput(getControlSurfaceNoteInputId()) : nullptr);
}

} // namespace kvl::core

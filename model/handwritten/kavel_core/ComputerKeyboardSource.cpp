/*
 * Builds the computer keyboard source's node with the engine's ring for that keyboard, or with
 * null when there is no context or no rings.
 */
#include "kavel_core/ComputerKeyboardSource.h"

#include "engine/mirror/EngineContext.h"
#include "engine/mirror/routing/NoteSourceNode.h"

namespace kvl::core {

mirror::EngineObjectNode* ComputerKeyboardSource::createEngineNode()
{
    const mirror::EngineContext* context = engineContext();
    engine::NoteInputRings* rings = context ? context->noteInputRings() : nullptr;
    return new mirror::ComputerKeyboardSourceNode(this, rings ? &rings->computerKeyboard : nullptr);
}

} // namespace kvl::core

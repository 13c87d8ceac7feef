/*
 * Creates the keyboard's source node and connects it to its own note input ring; without a context
 * or rings the node gets null.
 */
#include "kavel_core/OnscreenKeyboardSource.h"

#include "engine/mirror/EngineContext.h"
#include "engine/mirror/routing/NoteSourceNode.h"

namespace kvl::core {

mirror::EngineObjectNode* OnscreenKeyboardSource::createEngineNode()
{
    const mirror::EngineContext* context = engineContext();
    engine::NoteInputRings* rings = context ? context->noteInputRings() : nullptr;
    return new mirror::OnscreenKeyboardSourceNode(this, rings ? &rings->onscreenKeyboard : nullptr);
}

} // namespace kvl::core

#include "kavel_core/OnscreenKeyboardSource.h"

#include "engine/mirror/EngineContext.h"
#include "engine/mirror/routing/NoteSourceNode.h"

namespace kvl::core {

EngineObjectNode* OnscreenKeyboardSource::createEngineNode()
{
    const EngineContext* context = engineContext();
    engine::NoteInputRings* rings = context ? context->noteInputRings() : nullptr;
    return new OnscreenKeyboardSourceNode(this, rings ? &rings->onscreenKeyboard : nullptr);
}

} // namespace kvl::core

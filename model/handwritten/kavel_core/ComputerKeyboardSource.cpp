#include "kavel_core/ComputerKeyboardSource.h"

#include "engine/mirror/EngineContext.h"
#include "engine/mirror/routing/NoteSourceNode.h"

namespace kvl::core {

EngineObjectNode* ComputerKeyboardSource::createEngineNode()
{
    const EngineContext* context = engineContext();
    engine::NoteInputRings* rings = context ? context->noteInputRings() : nullptr;
    return new ComputerKeyboardSourceNode(this, rings ? &rings->computerKeyboard : nullptr);
}

} // namespace kvl::core

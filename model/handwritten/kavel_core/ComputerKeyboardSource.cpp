#include "kavel_core/ComputerKeyboardSource.h"

#include "engine/mirror/routing/NoteSourceNode.h"

namespace kvl::core {

EngineObjectNode* ComputerKeyboardSource::createEngineNode()
{
    return new ComputerKeyboardSourceNode(this);
}

} // namespace kvl::core

#include "kavel_core/OnscreenKeyboardSource.h"

#include "engine/mirror/routing/NoteSourceNode.h"

namespace kvl::core {

EngineObjectNode* OnscreenKeyboardSource::createEngineNode()
{
    return new OnscreenKeyboardSourceNode(this);
}

} // namespace kvl::core

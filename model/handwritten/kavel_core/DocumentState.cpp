#include "kavel_core/DocumentState.h"

#include "engine/mirror/document/PerUserEngineSettingsNode.h"

namespace kvl::core {

EngineObjectNode* DocumentState::createEngineNode()
{
    return new DocumentStateNode(this, nullptr);
}

} // namespace kvl::core

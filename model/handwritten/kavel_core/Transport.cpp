#include "kavel_core/Transport.h"

#include "engine/mirror/transport/GrooveNode.h"
#include "engine/mirror/transport/TransportNode.h"
#include "kavel_core/Groove.h"

namespace kvl::core {

EngineObjectNode* Transport::createEngineNode()
{
    auto* groove = getGroove() ? static_cast<GrooveNode*>(getGroove()->getEngineNode()) : nullptr;
    return new TransportNode(this, groove);
}

} // namespace kvl::core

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

void Transport::handleEngineAction(std::int32_t code, engine::Arguments* arguments)
{
    switch (code) {
    case 4:
        transportStarting();
        break;
    case 5:
        transportStarted();
        break;
    case 6:
        transportStopped();
        break;
    default:
        TransportBase::handleEngineAction(code, arguments);
    }
}

} // namespace kvl::core

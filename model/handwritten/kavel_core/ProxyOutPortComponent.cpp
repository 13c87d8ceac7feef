#include "kavel_core/ProxyOutPortComponent.h"

#include "kavel_core/Port.h"

#include "engine/mirror/device/ProxyPortNodes.h"

namespace kvl::core {

EngineObjectNode* ProxyOutPortComponent::createEngineNode()
{
    return createProxyPortNode(this, portKindOf(getPort()), false);
}

} // namespace kvl::core

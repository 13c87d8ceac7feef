/*
 * Makes the node for a module's output from its port's kind; `false` asks for a sink.
 */
#include "kavel_core/ProxyOutPortComponent.h"

#include "kavel_core/Port.h"

#include "engine/mirror/device/ProxyPortNodes.h"

namespace kvl::core {

mirror::EngineObjectNode* ProxyOutPortComponent::createEngineNode()
{
    return mirror::createProxyPortNode(this, portKindOf(getPort()), false);
}

} // namespace kvl::core

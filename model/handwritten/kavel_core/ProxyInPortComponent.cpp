/*
 * Makes the node for a module's input from its port's kind; `true` asks for a source.
 */
#include "kavel_core/ProxyInPortComponent.h"

#include "kavel_core/Port.h"

#include "engine/mirror/device/ProxyPortNodes.h"

namespace kvl::core {

mirror::EngineObjectNode* ProxyInPortComponent::createEngineNode()
{
    return mirror::createProxyPortNode(this, portKindOf(getPort()), true);
}

} // namespace kvl::core

/*
 * Makes the nodes of both proxy port components from the kind of their port; only the last
 * argument, true for the input, tells them apart.
 */
#include "kavel_core/Port.h"
#include "kavel_core/ProxyInPortComponent.h"
#include "kavel_core/ProxyOutPortComponent.h"

#include "engine/mirror/device/ProxyPortNodes.h"

namespace kvl::core {

namespace {

engine::PortKind kindOf(const ProxyPortComponent& component)
{
    // A component without a port counts as kind none.
    const Port* port = component.getPort();
    return port ? port->getPortKind() : engine::PortKind::none;
}

} // namespace

EngineObjectNode* ProxyInPortComponent::createEngineNode()
{
    return createProxyPortNode(this, kindOf(*this), true);
}

EngineObjectNode* ProxyOutPortComponent::createEngineNode()
{
    return createProxyPortNode(this, kindOf(*this), false);
}

} // namespace kvl::core

/*
 * Creates the container's node in the format of this object, then has createChainNodes fill it
 * before handing it out.
 */
#include "kavel_core/PluginMultioutDeviceChainContainer.h"

#include "kavel_core/ChildNodes.h"

#include "engine/mirror/chains/PluginMultioutDeviceChainContainerNode.h"

namespace kvl::core {

mirror::EngineObjectNode* PluginMultioutDeviceChainContainer::createEngineNode()
{
    auto* node = new mirror::PluginMultioutDeviceChainContainerNode(this, formatOf(*this));
    createChainNodes(*node);
    return node;
}

} // namespace kvl::core

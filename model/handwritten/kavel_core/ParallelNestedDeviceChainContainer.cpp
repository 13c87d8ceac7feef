/*
 * Creates the container's node in the engine's format and fills in the layers' nodes before
 * handing it out.
 */
#include "kavel_core/ParallelNestedDeviceChainContainer.h"

#include "kavel_core/ChildNodes.h"

#include "engine/mirror/chains/MultiNestedDeviceChainContainerNode.h"

namespace kvl::core {

mirror::EngineObjectNode* ParallelNestedDeviceChainContainer::createEngineNode()
{
    auto* node = new mirror::ParallelNestedDeviceChainContainerNode(this, formatOf(*this));
    createChainNodes(*node);
    return node;
}

} // namespace kvl::core

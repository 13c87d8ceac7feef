/*
 * Makes a destination selector's engine node, which is given only the selector itself.
 */
#include "kavel_core/DestinationSelector.h"

#include "engine/mirror/routing/SelectorNodes.h"

namespace kvl::core {

mirror::EngineObjectNode* DestinationSelector::createEngineNode()
{
    return new mirror::DestinationSelectorNode(this);
}

} // namespace kvl::core

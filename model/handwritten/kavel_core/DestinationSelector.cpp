#include "kavel_core/DestinationSelector.h"

#include "engine/mirror/routing/SelectorNodes.h"

namespace kvl::core {

EngineObjectNode* DestinationSelector::createEngineNode()
{
    return new DestinationSelectorNode(this);
}

} // namespace kvl::core

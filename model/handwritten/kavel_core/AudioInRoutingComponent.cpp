#include "kavel_core/AudioInRoutingComponent.h"

#include "kavel_core/SourceSelector.h"

#include "engine/mirror/routing/RoutingComponentNodes.h"
#include "engine/mirror/routing/SelectorNodes.h"

namespace kvl::core {

EngineObjectNode* AudioInRoutingComponent::createEngineNode()
{
    SourceSelector* selector = getSource();
    return new AudioInputSourceRoutingComponentNode(
        this, selector ? static_cast<SourceSelectorNode*>(selector->getEngineNode()) : nullptr);
}

} // namespace kvl::core

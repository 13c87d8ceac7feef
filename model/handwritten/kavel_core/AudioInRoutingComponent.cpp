/*
 * Builds the node of a chain's audio input around its source selector's node, which must be a
 * SourceSelectorNode, or around null without a selector.
 */
#include "kavel_core/AudioInRoutingComponent.h"

#include "kavel_core/SourceSelector.h"

#include "engine/mirror/routing/RoutingComponentNodes.h"
#include "engine/mirror/routing/SelectorNodes.h"

namespace kvl::core {

mirror::EngineObjectNode* AudioInRoutingComponent::createEngineNode()
{
    SourceSelector* selector = getSource();
    return new mirror::AudioInputSourceRoutingComponentNode(
        this, selector ? static_cast<mirror::SourceSelectorNode*>(selector->getEngineNode()) : nullptr);
}

} // namespace kvl::core

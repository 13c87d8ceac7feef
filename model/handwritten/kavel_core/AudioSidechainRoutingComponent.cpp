/*
 * Builds the node of a sidechain input around its source selector's node, which must be a
 * SourceSelectorNode, or around null without a selector.
 */
#include "kavel_core/AudioSidechainRoutingComponent.h"

#include "kavel_core/SourceSelector.h"

#include "engine/mirror/routing/RoutingComponentNodes.h"
#include "engine/mirror/routing/SelectorNodes.h"

namespace kvl::core {

EngineObjectNode* AudioSidechainRoutingComponent::createEngineNode()
{
    SourceSelector* selector = getSource();
    return new SidechainAudioSourceRoutingComponentNode(
        this, selector ? static_cast<SourceSelectorNode*>(selector->getEngineNode()) : nullptr);
}

} // namespace kvl::core

/*
 * Creates the routing node of a note sidechain input.
 */
#include "kavel_core/NoteSidechainRoutingComponent.h"

#include "kavel_core/SourceSelector.h"

#include "engine/mirror/routing/RoutingComponentNodes.h"
#include "engine/mirror/routing/SelectorNodes.h"

namespace kvl::core {

mirror::EngineObjectNode* NoteSidechainRoutingComponent::createEngineNode()
{
    // Without a selector the node gets null; the static cast relies on a selector's node being a
    // SourceSelectorNode.
    SourceSelector* selector = getSource();
    return new mirror::NoteSourceRoutingComponentNode(
        this, selector ? static_cast<mirror::SourceSelectorNode*>(selector->getEngineNode()) : nullptr);
}

} // namespace kvl::core

#include "kavel_core/NoteSidechainRoutingComponent.h"

#include "kavel_core/SourceSelector.h"

#include "engine/mirror/routing/RoutingComponentNodes.h"
#include "engine/mirror/routing/SelectorNodes.h"

namespace kvl::core {

EngineObjectNode* NoteSidechainRoutingComponent::createEngineNode()
{
    SourceSelector* selector = getSource();
    return new NoteSourceRoutingComponentNode(
        this, selector ? static_cast<SourceSelectorNode*>(selector->getEngineNode()) : nullptr);
}

} // namespace kvl::core

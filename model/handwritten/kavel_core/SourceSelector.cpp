#include "kavel_core/SourceSelector.h"

#include "kavel_core/SourceIoBus.h"

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/routing/RoutingMessages.h"
#include "engine/mirror/routing/SelectorNodes.h"

namespace kvl::core {

EngineObjectNode* SourceSelector::createEngineNode()
{
    SourceIoBus* source = getEngineSource();
    return new SourceSelectorNode(this, source ? source->getEngineNode() : nullptr, compensationDelay_);
}

void SourceSelector::setEngineSource(SourceIoBus* target)
{
    SourceSelectorBase::setEngineSource(target);
    // A source gets its node only for a selector that has one.
    if (engineNodeIfCreated())
        postAttributeChange(routing_messages::selectedSource,
                            engine::Arguments::withNodeRef(target ? target->getEngineNode() : nullptr));
}

void SourceSelector::applyCompensationDelay(std::int32_t value)
{
    storeAndPostAlways(routing_messages::compensationDelay, compensationDelay_, value);
}

} // namespace kvl::core

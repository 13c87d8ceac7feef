#include "kavel_core/SourceSelector.h"
#include "kavel_core/DelayBounds.h"

#include "kavel_core/SourceIoBus.h"

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/EngineContext.h"
#include "engine/mirror/routing/RoutingMessages.h"
#include "engine/mirror/routing/SelectorNodes.h"

namespace kvl::core {

EngineObjectNode* SourceSelector::createEngineNode()
{
    SourceIoBus* source = getEngineSource();
    return new SourceSelectorNode(this, source ? source->getEngineNode() : nullptr, compensationDelay_,
                                  engineContext() ? engineContext()->format() : engine::ProcessingFormat{});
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
    checkDelayFrames(*this, "compensation_delay", value);
    // The delay line and note queue for the new delay are built here, off the audio thread.
    olvest::core::storeIfChanged(compensationDelay_, value);
    if (engineNodeIfCreated())
        postAttributeChange(routing_messages::compensationDelay,
                            SourceSelectorNode::compensationDelayArguments(compensationDelay_));
}

} // namespace kvl::core

#include "kavel_core/SourceSelector.h"
#include "kavel_core/DelayBounds.h"

#include "kavel_core/SourceIoBus.h"

#include "engine/mirror/EngineContext.h"
#include "engine/mirror/messages/kavel_core/SourceSelectorLine.h"
#include "engine/mirror/routing/SelectorNodes.h"

#include <algorithm>

namespace kvl::core {

mirror::EngineObjectNode* SourceSelector::createEngineNode()
{
    SourceIoBus* source = getEngineSource();
    return new mirror::SourceSelectorNode(
        this, source ? source->getEngineNode() : nullptr, compensationDelay_,
        engineContext() ? engineContext()->format() : engine::ProcessingFormat{});
}

void SourceSelector::setEngineSource(SourceIoBus* target)
{
    SourceSelectorBase::setEngineSource(target);
    // A source gets its node only for a selector that has one.
    if (engineNodeIfCreated())
        line::source_selector::postSelectedSource(*this, target ? target->getEngineNode() : nullptr);
}

void SourceSelector::applyCompensationDelay(std::int32_t value)
{
    checkDelayFrames(*this, "compensation_delay", value);
    // The delay line and note queue for the new delay are built here, off the audio thread.
    olvest::core::storeIfChanged(compensationDelay_, value);
    if (engineNodeIfCreated()) {
        const std::int32_t delay = std::max(compensationDelay_, 0);
        line::source_selector::postCompensationDelay(*this, delay,
                                                     mirror::SourceSelectorNode::delayLineFor(delay),
                                                     mirror::SourceSelectorNode::noteQueueFor(delay));
    }
}

} // namespace kvl::core

/*
 * Ties a continuous parameter's node to its automation chain and takes in the values the chain
 * computes. Attaching links both sides; detaching, replacing the chain or destroying the node
 * clears the chain's pointer back to it. Results arrive in applyAutomationValue, which stores them
 * and then reports, publishes or wakes the node as its state requires, while resetState gives them
 * up for the manual value.
 */
#include "engine/mirror/parameters/FloatValueAtomNode.h"

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/EngineCommandQueue.h"
#include "engine/mirror/messages/kavel_core/ValueAtomLine.h"

namespace kvl::mirror {

FloatValueAtomNode::~FloatValueAtomNode()
{
    if (chain_)
        chain_->setNode(nullptr);
}

void FloatValueAtomNode::attachAutomationChain(AutomationLaneSequencerChainBase* chain)
{
    // Attaching the same chain again skips the unlink; a null chain just drops the old one.
    if (chain_ && chain_ != chain)
        chain_->setNode(nullptr);
    chain_ = static_cast<FloatAutomationLaneSequencerChain*>(chain);
    if (chain_) {
        chain_->setDelay(automationDelay());
        chain_->setNode(this);
    }
}

void FloatValueAtomNode::detachAutomationChain()
{
    if (chain_)
        chain_->setNode(nullptr);
    chain_ = nullptr;
}

std::unique_ptr<AutomationLaneSequencerChainBase> FloatValueAtomNode::createAutomationChain()
{
    auto chain = FloatAutomationLaneSequencerChain::create(chainKind(), meterMemory());
    float value = 0;
    if (laneDefault(value)) {
        for (std::int32_t i = 0; i < chain->sequencerCount(); ++i)
            chain->sequencer(i).setStopValue(true, value);
    }
    return chain;
}

void FloatValueAtomNode::resetState()
{
    ValueAtomNode::resetState();
    if (chain_)
        chain_->resetState();
    relativeActive_ = false;
    // A manual value still unset is not copied, and the node wakes only on a real change.
    if (manualValue_ != unsetValue && (baseValue_ != manualValue_ || targetValue_ != manualValue_)) {
        baseValue_ = targetValue_ = manualValue_;
        resumeIfIdle();
    }
}

void FloatValueAtomNode::applyAutomationValue(bool notify, double baseValue, double value,
                                              bool relativeActive) noexcept
{
    relativeActive_ = relativeActive;
    baseValue_ = baseValue;
    targetValue_ = value;
    if (notify && baseValue != reportedBaseValue_ && chain_ && !isTouched()) {
        postAction([baseValue](auto& queue, auto* target) {
            core::line::value_atom::postAutomationValue(queue, target, baseValue);
        });
        // Moves only when an action is posted, so a change made during a touch still counts as
        // unreported afterwards.
        reportedBaseValue_ = baseValue;
    }
    if (!isActive() || isIdle() || !hasModulation())
        publishDouble(value, relativeActive);
    if (isActive() && isIdle())
        resume();
}

} // namespace kvl::mirror

#include "engine/mirror/parameters/FloatValueAtomNode.h"

#include "engine/core/graph/Arguments.h"

namespace kvl::core {

void FloatValueAtomNode::attachAutomationChain(AutomationLaneSequencerChainBase* chain)
{
    chain_ = static_cast<FloatAutomationLaneSequencerChain*>(chain);
    if (chain_)
        chain_->setDelay(automationDelay());
}

std::unique_ptr<AutomationLaneSequencerChainBase> FloatValueAtomNode::createAutomationChain()
{
    auto chain = FloatAutomationLaneSequencerChain::create(chainKind());
    float value = 0;
    if (laneDefault(value) && chain->laneProcessor(0))
        chain->laneProcessor(0)->setDefaultValue(value);
    return chain;
}

void FloatValueAtomNode::applyAutomationValue(bool notify, double baseValue, double value,
                                              bool relativeActive) noexcept
{
    relativeActive_ = relativeActive;
    baseValue_ = baseValue;
    targetValue_ = value;
    if (notify && baseValue != reportedBaseValue_ && chain_ && !isTouched()) {
        postAction(automationValueAction, engine::Arguments::withDouble(baseValue));
        reportedBaseValue_ = baseValue;
    }
    if (!isActive() || isIdle() || !hasModulation())
        publishDouble(value, relativeActive);
    if (isActive() && isIdle())
        resume();
}

} // namespace kvl::core

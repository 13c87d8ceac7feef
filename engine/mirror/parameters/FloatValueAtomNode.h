#pragma once

#include "engine/mirror/parameters/ValueAtomNode.h"

namespace kvl::mirror {

// A value atom node of a continuous parameter (decimal, MIDI pass-through), automated by a
// three-lane float chain: lane 0 absolute, lane 1 additive, lane 2 multiplicative. Audio thread
// after construction.
class FloatValueAtomNode : public ValueAtomNode
{
public:
    // The value every double of the node starts at, so that a first real value always differs.
    static constexpr double unsetValue = -9999.12345678;

    using ValueAtomNode::ValueAtomNode;
    ~FloatValueAtomNode() override;

    void attachAutomationChain(AutomationLaneSequencerChainBase* chain) override;
    void detachAutomationChain() override;
    std::unique_ptr<AutomationLaneSequencerChainBase> createAutomationChain() override;
    AutomationLaneSequencerChainBase* automationChain() const noexcept override { return chain_; }
    // Its automation forgotten: the value is the manual one again, taken at once.
    void resetState() override;

    // The chain's evaluation, once per slice: the base value (before relative lanes), the value
    // with them, and whether a relative lane contributes. Reports a changed base value to the model
    // (action 1) when asked, while a chain is attached and the parameter is not touched; publishes
    // the value at once when no routine would; resumes an idle active node.
    void applyAutomationValue(bool notify, double baseValue, double value, bool relativeActive) noexcept;

    // The range the combined automation is clamped to; the decimal node's own range by default.
    virtual void automationRange(double& lo, double& hi) const noexcept
    {
        lo = 0;
        hi = 1;
    }
    // The value multiplicative automation scales about, inside [lo, hi].
    virtual double multiplicativeReference(double lo, double) const noexcept { return lo; }

    double manualValue() const noexcept { return manualValue_; }
    double baseValue() const noexcept { return baseValue_; }
    double targetValue() const noexcept { return targetValue_; }
    bool relativeAutomationActive() const noexcept { return relativeActive_; }

protected:
    bool hasPendingChange() const noexcept override { return baseValue_ != reportedBaseValue_; }
    // The lane-0 default of a new chain's first sequencer; none by default.
    virtual bool laneDefault(float&) const noexcept { return false; }
    virtual AutomationChainKind chainKind() const noexcept { return AutomationChainKind::decimalValue; }

    double manualValue_ = unsetValue;
    double baseValue_ = unsetValue;
    double reportedBaseValue_ = unsetValue;
    double targetValue_ = unsetValue;
    FloatAutomationLaneSequencerChain* chain_ = nullptr;
    bool relativeActive_ = false;
};

} // namespace kvl::mirror

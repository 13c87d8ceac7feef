#pragma once

#include "engine/core/port/EventOutport.h"
#include "engine/mirror/parameters/ValueAtomNode.h"

#include <climits>
#include <cstdint>
#include <vector>

namespace kvl::mirror {

// What a discrete node is built with: the atom's value (a bool as 0 or 1, an indexed atom's item
// index, -1 when its id is no item's) and the range of the value type.
struct DiscreteValueSetup
{
    std::int32_t value = 0;
    std::int32_t minimum = 0;
    std::int32_t maximum = 1;
};

// The node of a Boolean, integer or indexed value atom: a discrete parameter event at time 0 of the
// block whenever the result changes, the result being the value moved by the modulation of the
// block's first frame. The value arrives as message 2 (bool or int32). Goes idle without mappings
// and chain once the outport holds only the carried value. Published: the result as an int32.
class DiscreteValueAtomNode : public ValueAtomNode
{
public:
    ~DiscreteValueAtomNode() override;

    void attachAutomationChain(AutomationLaneSequencerChainBase* chain) override;
    void detachAutomationChain() override;
    double normalisedOwnValue() const noexcept override { return normalised(manualValue_); }
    std::unique_ptr<AutomationLaneSequencerChainBase> createAutomationChain() override;
    AutomationLaneSequencerChainBase* automationChain() const noexcept override { return chain_; }
    // Its automation forgotten: the value is the manual one again.
    void resetState() override;
    const engine::Outport* getOutport(std::int32_t port) override { return port == 0 ? &output_ : nullptr; }
    const engine::Outport* getVoiceOutport(std::int32_t port, std::int32_t) override
    {
        return getOutport(port);
    }
    bool hasVoiceInports() override { return false; }
    bool hasVoiceOutports() override { return false; }
    std::int32_t inportCount() override { return 0; }
    std::int32_t outportCount() override { return 1; }
    engine::PortKind inportKind(std::int32_t) override { return engine::PortKind::none; }
    engine::PortKind outportKind(std::int32_t i) override
    {
        return i == 0 ? outputKind_ : engine::PortKind::none;
    }

    void setValue(std::int32_t value, ValueSource source) noexcept;
    // The chain's evaluation, once per slice (see FloatValueAtomNode::applyAutomationValue).
    void applyAutomationValue(bool notify, std::int32_t baseValue, std::int32_t value) noexcept;
    void process(const engine::BlockContext& context);

    std::int32_t baseValue() const noexcept { return baseValue_; }
    std::int32_t manualValue() const noexcept { return manualValue_; }
    std::int32_t currentValue() const noexcept { return targetValue_; }
    std::int32_t minimum() const noexcept { return minimum_; }
    std::int32_t maximum() const noexcept { return maximum_; }

protected:
    DiscreteValueAtomNode(ValueAtomSetup& setup, const DiscreteValueSetup& value,
                          engine::PortKind outputKind);

    engine::ProcessFunction runningProcessFunction() override;
    bool hasPendingChange() const noexcept override;
    using ValueAtomNode::onValue;
    void onValue(std::int32_t value, bool assigningPreset) override;

    // The block's result from the current value and the modulation sum.
    virtual std::int32_t decide(double modulation) const noexcept;
    // Appends the event of a result.
    virtual void emit(std::int32_t result) noexcept;
    // Whether a change is emitted now (integer kinds: only while active).
    virtual bool emitsNow() const noexcept { return isActive(); }
    virtual double normalised(std::int32_t value) const noexcept;
    virtual AutomationChainKind chainKind() const noexcept { return AutomationChainKind::integerValue; }

    void setRange(std::int32_t minimum, std::int32_t maximum) noexcept
    {
        minimum_ = minimum;
        maximum_ = maximum;
    }
    engine::EventBufferBase& events() noexcept { return output_.writableBuffer(); }

    std::int32_t manualValue_ = INT32_MIN;
    std::int32_t baseValue_ = INT32_MIN;
    std::int32_t reportedBaseValue_ = INT32_MIN;
    std::int32_t targetValue_ = INT32_MIN;
    std::int32_t lastOutput_ = INT32_MIN;
    std::int32_t minimum_;
    std::int32_t maximum_;
    bool firstOutputPending_ = true;
    AutomationLaneSequencerChainBase* chain_ = nullptr;

private:
    engine::PortKind outputKind_;
    engine::DiscreteParameterOutport output_;
};

// A switch: false turns true at a modulation of at least the threshold, true turns false at most
// at minus the threshold; 0.5, or 0.0001 for the device-enabled switch. Its first result is always
// emitted.
class BooleanValueAtomNode final : public DiscreteValueAtomNode
{
public:
    BooleanValueAtomNode(ValueAtomSetup& setup, bool value, bool fineThreshold);

    float threshold() const noexcept { return threshold_; }

protected:
    std::int32_t decide(double modulation) const noexcept override;
    void emit(std::int32_t result) noexcept override;
    bool emitsNow() const noexcept override { return firstOutputPending_ || isActive(); }
    double normalised(std::int32_t value) const noexcept override { return value != 0 ? 1.0 : 0.0; }
    bool hasPendingChange() const noexcept override
    {
        return firstOutputPending_ || targetValue_ != lastOutput_;
    }
    AutomationChainKind chainKind() const noexcept override { return AutomationChainKind::booleanValue; }
    // A boolean parameter takes its value as a bool only.
    void onValue(std::int32_t, bool) override {}
    void onValue(bool value, bool assigningPreset) override;

private:
    float threshold_;
};

// A whole number in the integer value type's range.
class IntegerValueAtomNode final : public DiscreteValueAtomNode
{
public:
    IntegerValueAtomNode(ValueAtomSetup& setup, const DiscreteValueSetup& value)
        : DiscreteValueAtomNode(setup, value, engine::PortKind::intParameter)
    {
    }
};

// A choice among the items of an indexed value type: the value is an item index in 0 to count - 1
// (an index outside clamps into it); the events carry the item's id, the model actions and the
// published record the index.
class IndexedValueAtomNode final : public DiscreteValueAtomNode
{
public:
    // `itemIds` in item order; `index` the item of the atom's value (-1 when none).
    IndexedValueAtomNode(ValueAtomSetup& setup, std::vector<std::int32_t> itemIds, std::int32_t index);

    // The id of item `index`; 0 past the items.
    std::int32_t itemIdForIndex(std::int32_t index) const noexcept;

protected:
    void emit(std::int32_t result) noexcept override;

private:
    std::vector<std::int32_t> itemIds_;
};

} // namespace kvl::mirror

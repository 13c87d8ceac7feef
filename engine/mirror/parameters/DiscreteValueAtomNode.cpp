/*
 * Runs integer, Boolean and indexed parameters as event outputs: each block samples the mappings,
 * decide() combines them with the target value, and emit() writes an event when the result
 * changes. Subclasses replace decide and emit, while value handling and automation stay shared.
 * setValue and applyAutomationValue both write the base and target values, and a playing chain
 * keeps the target from new manual values. The chain holds a pointer back to the node, which must
 * be cleared before either is let go.
 */
#include "engine/mirror/parameters/DiscreteValueAtomNode.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/Event.h"
#include "engine/core/port/EventBuffer.h"
#include "engine/mirror/EngineCommandQueue.h"
#include "engine/mirror/messages/kavel_core/ValueAtomLine.h"

#include <cmath>
#include <utility>

namespace kvl::mirror {

DiscreteValueAtomNode::DiscreteValueAtomNode(ValueAtomSetup& setup, const DiscreteValueSetup& value,
                                             engine::PortKind outputKind)
    : ValueAtomNode(setup), minimum_(value.minimum), maximum_(value.maximum), outputKind_(outputKind),
      output_(outputKind, 64)
{
    setValue(value.value, ValueSource::initial);
}

// The chain can outlive the node, so its pointer back is cleared.
DiscreteValueAtomNode::~DiscreteValueAtomNode()
{
    if (chain_)
        chain_->setNode(nullptr);
}

void DiscreteValueAtomNode::attachAutomationChain(AutomationLaneSequencerChainBase* chain)
{
    // The previous chain must stop addressing this node; attaching the same chain again skips this
    // step.
    if (chain_ && chain_ != chain)
        chain_->setNode(nullptr);
    chain_ = chain;
    if (chain_) {
        chain_->setDelay(automationDelay());
        chain_->setNode(this);
    }
}

void DiscreteValueAtomNode::detachAutomationChain()
{
    if (chain_)
        chain_->setNode(nullptr);
    chain_ = nullptr;
}

// Only Boolean atoms get the Boolean chain; all other discrete atoms share the integer kind.
std::unique_ptr<AutomationLaneSequencerChainBase> DiscreteValueAtomNode::createAutomationChain()
{
    if (chainKind() == AutomationChainKind::booleanValue)
        return BoolAutomationLaneSequencerChain::create(AutomationChainKind::booleanValue, meterMemory());
    return EnumAutomationLaneSequencerChain::create(AutomationChainKind::integerValue, meterMemory());
}

void DiscreteValueAtomNode::onValue(std::int32_t value, bool assigningPreset)
{
    setValue(value, sourceOf(assigningPreset));
}

// Bounds 0 and 4 map 1 to 0.25. Equal bounds give 0 instead of a division by zero, and subtracting
// as doubles keeps wide bounds from overflowing an int32.
double DiscreteValueAtomNode::normalised(std::int32_t value) const noexcept
{
    if (maximum_ == minimum_)
        return 0;
    return clampUnit((double(value) - minimum_) / (double(maximum_) - minimum_));
}

// Stays true while a base value set by automation has not been posted, for example because the
// atom was touched.
bool DiscreteValueAtomNode::hasPendingChange() const noexcept
{
    return baseValue_ != reportedBaseValue_;
}

void DiscreteValueAtomNode::setValue(std::int32_t value, ValueSource source) noexcept
{
    const bool recording = recordingTarget() && (source == ValueSource::application ||
                                                 (source == ValueSource::presetAssignment && chain_));
    // Taken before the manual value changes, as the recorded point needs both.
    const double previous = recording ? normalised(manualValue_) : 0.0;
    manualValue_ = value;
    resumeIfIdle();
    if (!(hasTrackAutomation() && source != ValueSource::initial))
        baseValue_ = value;
    const bool playing = chain_ && chain_->isPlaying(true);
    // While the chain plays, the new value waits in manualValue_, and resetState can bring it
    // back.
    if (!(source != ValueSource::initial && playing)) {
        targetValue_ = value;
        if (!isActive())
            publishInt32(value);
    }
    if (recording)
        recordPoint(normalised(value), previous, playing ? 1 : 0);
}

void DiscreteValueAtomNode::resetState()
{
    ValueAtomNode::resetState();
    if (chain_)
        chain_->resetState();
    // Drops what automation left behind by returning base and target to the manual value;
    // INT32_MIN is never restored this way.
    if (manualValue_ != INT32_MIN && (baseValue_ != manualValue_ || targetValue_ != manualValue_)) {
        baseValue_ = targetValue_ = manualValue_;
        resumeIfIdle();
    }
}

void DiscreteValueAtomNode::applyAutomationValue(bool notify, std::int32_t baseValue,
                                                 std::int32_t value) noexcept
{
    baseValue_ = baseValue;
    targetValue_ = value;
    // When a report is held back, reportedBaseValue_ stays as it was, so a later call with notify
    // can still send it.
    if (notify && baseValue != reportedBaseValue_ && chain_ && !isTouched()) {
        // A Boolean atom takes its value back as a bool, the others as an int32.
        const bool boolean = chainKind() == AutomationChainKind::booleanValue;
        postAction([baseValue, boolean](auto& queue, auto* target) {
            if (boolean)
                core::line::value_atom::postAutomationValue(queue, target, baseValue != 0);
            else
                core::line::value_atom::postAutomationValue(queue, target, baseValue);
        });
        reportedBaseValue_ = baseValue;
    }
    // An active, running node with modulation publishes its modulated result in process(); in the
    // other cases the plain value is published here.
    if (!isActive() || isIdle() || !hasModulation())
        publishInt32(value);
    if (isActive() && isIdle())
        resume();
}

std::int32_t DiscreteValueAtomNode::decide(double modulation) const noexcept
{
    const double low = minimum_;
    // An empty item list gives a maximum of -1; the upper limit then falls back to the minimum, so
    // the result is 0.
    const double high = maximum_ >= minimum_ ? maximum_ : minimum_;
    // Adding 0.5 before floor rounds halves upwards: a target of 2 gives 3 with modulation 0.5,
    // and 2 with -0.5.
    double r = std::floor(double(targetValue_) + modulation + 0.5);
    // NaN and values past the range never reach the integer conversion.
    r = r >= low ? (r <= high ? r : high) : low;
    return static_cast<std::int32_t>(r);
}

void DiscreteValueAtomNode::emit(std::int32_t result) noexcept
{
    output_.writable<engine::IntEvent>().push({0, result});
}

void DiscreteValueAtomNode::process(const engine::BlockContext& context)
{
    output_.carryLastValue();
    double modulation = 0;
    for (ModulationMapping* mapping : modulationMappings()) {
        // Sampled once per block, from the first frame; per-voice mappings count like the others.
        if (const engine::AudioBuffer* source = mapping->modulationBuffer(context))
            modulation += double(mapping->amount()) * source->data()[0];
    }
    const std::int32_t result = decide(modulation);
    if ((result != lastOutput_ || firstOutputPending_) && emitsNow()) {
        emit(result);
        firstOutputPending_ = false;
    }
    lastOutput_ = result;
    // Idling waits for a block without a change, so an emitted event gets its full block; a chain
    // or a mapping keeps the node running.
    if (!hasModulation() && !chain_ && !engine::discreteParameterChanged(&output_))
        goIdle();
    if (publishing())
        publishInt32(result);
}

engine::ProcessFunction DiscreteValueAtomNode::runningProcessFunction()
{
    return engine::ProcessFunction::of<&DiscreteValueAtomNode::process>(this);
}

BooleanValueAtomNode::BooleanValueAtomNode(ValueAtomSetup& setup, bool value, bool fineThreshold)
    : DiscreteValueAtomNode(setup, {value ? 1 : 0, 0, 1}, engine::PortKind::boolParameter),
      threshold_(fineThreshold ? 0.0001f : 0.5f)
{
}

void BooleanValueAtomNode::onValue(bool value, bool assigningPreset)
{
    setValue(value ? 1 : 0, sourceOf(assigningPreset));
}

// Modulation can only push against the target state. With a threshold of 0.5, an off parameter
// turns on at 0.5 but not at 0.49, and an on parameter turns off at -0.5.
std::int32_t BooleanValueAtomNode::decide(double modulation) const noexcept
{
    const bool on = targetValue_ != 0;
    if (!on && modulation >= threshold_)
        return 1;
    if (on && modulation <= -threshold_)
        return 0;
    return on ? 1 : 0;
}

void BooleanValueAtomNode::emit(std::int32_t result) noexcept
{
    const engine::BoolEvent event{0, result != 0};
    events().pushBytes(&event);
}

// The base class is initialised before itemIds_, so the size is read before the vector is moved
// away.
IndexedValueAtomNode::IndexedValueAtomNode(ValueAtomSetup& setup, std::vector<std::int32_t> itemIds,
                                           std::int32_t index)
    : DiscreteValueAtomNode(setup, {index, 0, std::int32_t(itemIds.size()) - 1},
                            engine::PortKind::intParameter),
      itemIds_(std::move(itemIds))
{
}

// With ids 10, 20 and 30, index 1 gives 20; an index outside the list, or an empty list, gives 0.
std::int32_t IndexedValueAtomNode::itemIdForIndex(std::int32_t index) const noexcept
{
    return index >= 0 && std::size_t(index) < itemIds_.size() ? itemIds_[std::size_t(index)] : 0;
}

// Only the event carries the item id; change detection and the published value keep using the
// index.
void IndexedValueAtomNode::emit(std::int32_t result) noexcept
{
    const engine::IntEvent event{0, itemIdForIndex(result)};
    events().pushBytes(&event);
}

} // namespace kvl::mirror

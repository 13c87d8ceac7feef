/*
 * Runs one parameter's automation for a slice: clip events in the inputs drive the sequencers,
 * their events feed the interpolators, and the interpolated values are combined and handed to the
 * parameter's node. The inputs have to be filled before runSlice, and both lane and node must be
 * set, or the slice does no more than clear the fresh mark. beatsToNextPoint reads the state the
 * last slice left behind.
 */
#include "engine/mirror/parameters/AutomationLaneSequencerChain.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/core/runtime/EngineServices.h"
#include "engine/mirror/parameters/DiscreteValueAtomNode.h"
#include "engine/mirror/parameters/FloatValueAtomNode.h"

#include <algorithm>
#include <limits>

namespace kvl::mirror {

// Only the first `count` of the three input slots are filled; the rest stay null, so an index
// passed to input() or pushInput() must be below sequencerCount().
AutomationLaneSequencerChainBase::AutomationLaneSequencerChainBase(AutomationChainKind kind,
                                                                   std::int32_t count)
    : kind_(kind), count_(count)
{
    for (std::int32_t i = 0; i < count_; ++i) {
        inputs_[std::size_t(i)] =
            std::make_unique<engine::EventOutport>(engine::PortKind::clipLane, inputCapacity);
        // A borrowed pointer into the outport just made, kept so that pushing an event needs no
        // lookup of the typed buffer.
        inputEvents_[std::size_t(i)] = &inputs_[std::size_t(i)]->writable<engine::ClipEvent>();
    }
}

AutomationLaneSequencerChainBase::~AutomationLaneSequencerChainBase()
{
    // A node that meanwhile holds another chain keeps it. The derived part, with its sequencers
    // and interpolators, is already destroyed at this point.
    if (node_ && node_->automationChain() == this)
        node_->detachAutomationChain();
}

// With only the additive interpolator active, isPlaying() is true and isPlaying(true) is false, as
// the latter looks at index 0 alone.
bool AutomationLaneSequencerChainBase::isPlaying(bool firstOnly) const noexcept
{
    const std::int32_t count = firstOnly ? 1 : count_;
    for (std::int32_t i = 0; i < count; ++i) {
        if (isActive(i))
            return true;
    }
    return false;
}

template <class S, class I, std::int32_t N>
std::unique_ptr<AutomationLaneSequencerChain<S, I, N>>
AutomationLaneSequencerChain<S, I, N>::create(AutomationChainKind kind, const engine::MeterMemory* meters)
{
    // Plain new, because the constructor is private and std::make_unique could not reach it.
    std::unique_ptr<AutomationLaneSequencerChain> chain(new AutomationLaneSequencerChain(kind));
    const engine::ProcessorCreator& creator = engine::ProcessorCreatorSingleton<S>::instance();
    for (std::int32_t i = 0; i < N; ++i) {
        engine::ProcessorCreationRecord record;
        engine::makeCreationRecord(record, &creator, {engine::PortKind::clipLane}, {S::outputKind}, 0);
        // The cast relies on the creator registered for S making exactly an S; the chain takes
        // ownership of the raw pointer.
        chain->sequencers_[std::size_t(i)].reset(
            static_cast<S*>(creator.create(record, chain->getCreationParameters())));
        S& sequencer = *chain->sequencers_[std::size_t(i)];
        sequencer.setMeterMemory(meters);
        sequencer.connectInport(0, &chain->input(i));
        sequencer.attach(chain.get());
    }
    return chain;
}

template <class S, class I, std::int32_t N>
AutomationLaneSequencerChain<S, I, N>::~AutomationLaneSequencerChain()
{
    // The sequencers before the inputs that feed them.
    for (std::int32_t i = N - 1; i >= 0; --i)
        sequencers_[std::size_t(i)].reset();
}

template <class S, class I, std::int32_t N>
void AutomationLaneSequencerChain<S, I, N>::runSlice(const engine::BlockContext& context) noexcept
{
    // The slice in which the transport stops or jumps still counts, so its last value reaches the
    // node.
    const bool running = context.isPlaying || context.stopped || context.jumped;
    if (!lane_ || !node_) {
        finishSlice();
        return;
    }
    ValueAtomNode& node = *node_;
    // Ends the touch before the values are applied, since both apply routines prefer the manual
    // value while the node is touched. The recording below runs before the interpolators advance,
    // so the active flag it passes is the one the previous slice left.
    if (node.isTouched() && !context.writeArrangerAutomation && !context.writeClipLauncherAutomation)
        node.setTouch(false);
    // Write mode: every slice of arrangement writing records where the parameter stands.
    if (context.automationWriteMode == 2 && context.writeArrangerAutomation && !node.isTouched() &&
        node.recordingTarget())
        node.recordCurrentValue(interpolators_[0].active ? 1 : 0);

    bool sounding = false;
    // One flag covers all inputs: an event for one sequencer makes the others process as well.
    const bool input = inputsWritten();
    for (std::int32_t i = 0; i < N; ++i) {
        S& sequencer = *sequencers_[std::size_t(i)];
        // A sequencer without timeline and input has nothing to walk (most relative lanes).
        if (!input && !sequencer.timeline() && !sequencer.isPlaying())
            sequencer.idleSlice();
        else if (const engine::ProcessFunction& process = sequencer.processFunction(); !process.isNone())
            process(context);
        // Updated even after an idle slice, because a value may still wait behind the delay.
        interpolators_[std::size_t(i)].update(sequencer.events(), context.frames, context.beatsInSlice);
        // Counting events keeps a sequencer that stopped within this slice, but wrote something
        // first, from being overlooked.
        sounding = sounding || sequencer.isPlaying() || sequencer.events().count() > 0;
    }
    if (running && sounding) {
        // The absolute sequencer alone decides this, and the node is told only when the state
        // changes.
        const bool clip = sequencers_[0]->playingClipAutomation();
        if (node.isPlayingClipAutomation() != clip)
            node.setPlayingClipAutomation(clip);
        if constexpr (I::interpolated)
            applyContinuous(context.stopped || context.jumped || context.meterUpdate);
        else
            applyDiscrete();
    }
    finishSlice();
}

template <class S, class I, std::int32_t N>
double AutomationLaneSequencerChain<S, I, N>::beatsToNextPoint() const noexcept
{
    if (fresh())
        return 0;
    // Starts at infinity so that the minimum stays infinite when nothing plays. Next starts of
    // 1.5, 0.25 and infinity give 0.25, while a single pending edit or value gives 0.
    double beats = std::numeric_limits<double>::infinity();
    for (std::int32_t i = 0; i < N; ++i) {
        const S& sequencer = *sequencers_[std::size_t(i)];
        if (sequencer.editPending() || interpolators_[std::size_t(i)].pending() > 0)
            return 0;
        beats = std::min(beats, sequencer.beatsToNextStart());
    }
    return beats;
}

template <class S, class I, std::int32_t N>
void AutomationLaneSequencerChain<S, I, N>::applyDiscrete() noexcept
{
    auto& node = static_cast<DiscreteValueAtomNode&>(*node_);
    const bool own = node.isManualOverride() || node.isTouched();
    // On/off values pass through as 0 or 1. Base and result are the same number, as nothing
    // modulates a discrete parameter.
    const std::int32_t value = own ? node.manualValue() : std::int32_t(interpolators_[0].value);
    node.applyAutomationValue(true, value, value);
}

template <class S, class I, std::int32_t N>
void AutomationLaneSequencerChain<S, I, N>::applyContinuous(bool report) noexcept
{
    // The explicit instantiations below compile this body for one-sequencer chains too, where
    // interpolators 1 and 2 do not exist.
    if constexpr (N == 3) {
        auto& node = static_cast<FloatValueAtomNode&>(*node_);
        const bool plugin = kind_ == AutomationChainKind::pluginParameter;
        double lo = 0;
        double hi = 1;
        if (!plugin)
            node.automationRange(lo, hi);
        const I& absolute = interpolators_[0];
        const I& additive = interpolators_[1];
        const I& multiplicative = interpolators_[2];
        const bool own = node.isManualOverride() || node.isTouched();
        // Track automation keeps the absolute value as base even while its interpolator is
        // inactive, unless the user overrides or touches the parameter. Additive and
        // multiplicative automation then still act on the manual value.
        const double base =
            (absolute.active || node.hasTrackAutomation()) && !own ? absolute.current() : node.manualValue();
        double value = base;
        // Additive amounts are fractions of the range except for plug-in parameters. With a range
        // of -10 to 30, base 10 and additive 0.25 give 10 + 0.25 * 40 = 20; multiplicative 0.5
        // about a reference of 0 then gives 10.
        if (additive.active)
            value += plugin ? additive.current() : additive.current() * (hi - lo);
        if (multiplicative.active) {
            const double reference = plugin ? 0.0 : node.multiplicativeReference(lo, hi);
            value = multiplicative.current() * (value - reference) + reference;
        }
        // Only the modulated value is limited to the range: additive 0.75 in the example above
        // reaches 40 and is cut to 30, while the base is passed on unchanged.
        if (additive.active || multiplicative.active)
            node.applyAutomationValue(report, base, value < lo ? lo : (value > hi ? hi : value), true);
        else
            node.applyAutomationValue(report, base, base, false);
    }
}

// The template's members are defined in this source file, so a combination has to be instantiated
// here before other files can link against it.
template class AutomationLaneSequencerChain<engine::FloatAutomationEventSequencerProcessor,
                                            engine::FloatAutomationInterpolator, 3>;
template class AutomationLaneSequencerChain<engine::EnumAutomationEventSequencerProcessor,
                                            engine::SimpleAutomationInterpolator<std::int32_t>, 1>;
template class AutomationLaneSequencerChain<engine::BoolAutomationEventSequencerProcessor,
                                            engine::SimpleAutomationInterpolator<bool>, 1>;

} // namespace kvl::mirror

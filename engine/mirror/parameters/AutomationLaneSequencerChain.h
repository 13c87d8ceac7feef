#pragma once

#include "engine/core/graph/EngineNode.h"
#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/core/port/EventOutport.h"
#include "engine/core/sequencing/AutomationEventSequencer.h"
#include "engine/core/sequencing/AutomationInterpolator.h"

#include <array>
#include <cstdint>
#include <memory>

namespace engine {
struct BlockContext;
}

namespace kvl::mirror {

class AutomationLaneSequencerChainBase;
class ValueAtomNode;

// Which per-slice routine a chain runs, set by the parameter node that creates it.
enum class AutomationChainKind : std::int32_t {
    decimalValue = 0,
    pluginParameter = 1,
    midiPassthroughValue = 2,
    booleanValue = 3,
    integerValue = 4, // integer and indexed
};

// An automation lane of a track as its automation lanes processor and the lane's chain see it: the
// parameter it automates and the chain that parameter's node made for it (none while unbound).
// Implemented by the track's automation lane nodes; read on the audio thread.
class AutomationLaneBinding
{
public:
    virtual ValueAtomNode* valueAtomNode() const noexcept = 0;
    virtual AutomationLaneSequencerChainBase* automationChain() const noexcept = 0;

protected:
    ~AutomationLaneBinding() = default;
};

// The automation of one parameter (a value atom node): per automation kind an automation
// sequencer fed by a clip-event input of its own (64 events, written by the track's automation
// lanes processor), and an interpolator that turns the sequencer's events into the value, `delay`
// frames late. Continuous parameters (decimal, plug-in, MIDI pass-through) have three: absolute,
// additive, multiplicative; on/off and integer parameters one, absolute.
//
// Once per slice the lanes processor writes the inputs and calls runSlice: the sequencers run,
// their events reach the interpolators, the model hears whether the parameter plays clip
// automation (action 14), the track recorder gets the current value while arrangement automation
// is written in write mode, and the automation (combined: absolute, plus additive, times
// multiplicative about a reference) is applied to the node, which reports changes (action 1) and
// publishes the value.
//
// Created with its sequencers on the model thread by the parameter's node, owned by the automation
// lane that binds the parameter; audio thread afterwards.
class AutomationLaneSequencerChainBase : public engine::EngineNode
{
public:
    static constexpr std::int32_t maxSequencers = 3;
    static constexpr std::int32_t inputCapacity = 64;

    ~AutomationLaneSequencerChainBase() override;

    const engine::Outport* getOutport(std::int32_t) override { return nullptr; }
    void connectInport(std::int32_t, const engine::Outport*) override {}
    void applyAttribute(std::int32_t, engine::Arguments*) override {}
    engine::ProcessFunction getProcessFunction() override { return {}; }
    engine::ProcessorCreationParameters getCreationParameters() override { return {0, 0}; }

    // The per-slice routine, after the lanes processor wrote the inputs.
    virtual void runSlice(const engine::BlockContext& context) noexcept = 0;
    virtual engine::SequencerProcessor& sequencer(std::int32_t index) const noexcept = 0;
    // Whether interpolator `index` follows automation now.
    virtual bool isActive(std::int32_t index) const noexcept = 0;
    virtual std::int32_t delay(std::int32_t index) const noexcept = 0;
    // Writes the parameter's delay (frames) into every interpolator.
    virtual void setDelay(std::int32_t frames) noexcept = 0;
    // Every sequencer's and interpolator's state as built: no automation followed, none pending.
    virtual void resetState() noexcept = 0;
    // Beats from the play position to the next point a sequencer will reach (its loop followed);
    // 0 while the chain has not run yet, an edit of a played timeline waits or a value waits
    // behind the delay; infinity when no sequencer plays. After a slice, audio thread.
    virtual double beatsToNextPoint() const noexcept = 0;

    AutomationChainKind kind() const noexcept { return kind_; }
    std::int32_t sequencerCount() const noexcept { return count_; }
    // The clip events of sequencer `index` for this slice.
    engine::EventOutport& input(std::int32_t index) const noexcept { return *inputs_[std::size_t(index)]; }
    const engine::EventBuffer<engine::ClipEvent>& inputEvents(std::int32_t index) const noexcept
    {
        return *inputEvents_[std::size_t(index)];
    }
    // Appends a clip event to the input of sequencer `index`.
    void pushInput(std::int32_t index, const engine::ClipEvent& event) noexcept
    {
        inputEvents_[std::size_t(index)]->push(event);
        inputsWritten_ = true;
    }
    // Empties every input (only those written since the last time are touched).
    void clearInputs() noexcept
    {
        if (!inputsWritten_)
            return;
        for (std::int32_t i = 0; i < count_; ++i)
            inputEvents_[std::size_t(i)]->clear();
        inputsWritten_ = false;
    }
    // Sequencer `index` was started and not stopped since (kept by the lanes processor).
    bool started(std::int32_t index) const noexcept { return started_[std::size_t(index)]; }
    void setStarted(std::int32_t index, bool on) noexcept { started_[std::size_t(index)] = on; }
    // True from creation until the first run.
    bool fresh() const noexcept { return fresh_; }
    // The node of the lane's arrangement automation timeline, or none.
    void setArrangementTimeline(engine::EngineNode* timeline) noexcept { arrangementTimeline_ = timeline; }
    engine::EngineNode* arrangementTimeline() const noexcept { return arrangementTimeline_; }
    // The lane the chain is attached to (none while detached: the chain then applies nothing).
    void setLane(AutomationLaneBinding* lane) noexcept { lane_ = lane; }
    AutomationLaneBinding* lane() const noexcept { return lane_; }
    // The parameter's node, set while it holds this chain.
    void setNode(ValueAtomNode* node) noexcept { node_ = node; }
    ValueAtomNode* node() const noexcept { return node_; }
    // Whether any interpolator (or, with firstOnly, the absolute one) follows automation.
    bool isPlaying(bool firstOnly = false) const noexcept;

protected:
    AutomationLaneSequencerChainBase(AutomationChainKind kind, std::int32_t count);

    // Clears `fresh`.
    void finishSlice() noexcept { fresh_ = false; }
    // Whether an input may hold events (every input is empty otherwise).
    bool inputsWritten() const noexcept { return inputsWritten_; }

    AutomationChainKind kind_;
    std::int32_t count_;
    ValueAtomNode* node_ = nullptr;
    AutomationLaneBinding* lane_ = nullptr;

private:
    std::array<std::unique_ptr<engine::EventOutport>, maxSequencers> inputs_;
    std::array<engine::EventBuffer<engine::ClipEvent>*, maxSequencers> inputEvents_{};
    std::array<bool, maxSequencers> started_{};
    engine::EngineNode* arrangementTimeline_ = nullptr;
    bool fresh_ = true;
    bool inputsWritten_ = false;
};

// A chain of `Count` sequencers of class `Sequencer`, each with an interpolator of `Interpolator`.
// The interpolators' rings live inside the chain.
template <class Sequencer, class Interpolator, std::int32_t Count>
class AutomationLaneSequencerChain final : public AutomationLaneSequencerChainBase
{
public:
    // A chain of `kind` with its sequencers (made through their creator, writing to `meters`) and
    // inputs. Model thread.
    static std::unique_ptr<AutomationLaneSequencerChain> create(AutomationChainKind kind,
                                                                const engine::MeterMemory* meters);
    ~AutomationLaneSequencerChain() override;

    void runSlice(const engine::BlockContext& context) noexcept override;
    Sequencer& sequencer(std::int32_t index) const noexcept override
    {
        return *sequencers_[std::size_t(index)];
    }
    bool isActive(std::int32_t index) const noexcept override
    {
        return interpolators_[std::size_t(index)].active;
    }
    std::int32_t delay(std::int32_t index) const noexcept override
    {
        return interpolators_[std::size_t(index)].delay;
    }
    void resetState() noexcept override
    {
        for (auto& sequencer : sequencers_)
            sequencer->reset();
        for (Interpolator& interpolator : interpolators_)
            interpolator.reset();
    }
    void setDelay(std::int32_t frames) noexcept override
    {
        for (Interpolator& interpolator : interpolators_)
            interpolator.delay = frames;
    }
    Interpolator& interpolator(std::int32_t index) noexcept { return interpolators_[std::size_t(index)]; }
    double beatsToNextPoint() const noexcept override;

private:
    explicit AutomationLaneSequencerChain(AutomationChainKind kind)
        : AutomationLaneSequencerChainBase(kind, Count)
    {
    }
    // Combines the float automation and applies it to a continuous parameter's node.
    void applyContinuous(bool report) noexcept;
    void applyDiscrete() noexcept;

    std::array<std::unique_ptr<Sequencer>, Count> sequencers_;
    std::array<Interpolator, Count> interpolators_{};
};

using FloatAutomationLaneSequencerChain =
    AutomationLaneSequencerChain<engine::FloatAutomationEventSequencerProcessor,
                                 engine::FloatAutomationInterpolator, 3>;
using EnumAutomationLaneSequencerChain =
    AutomationLaneSequencerChain<engine::EnumAutomationEventSequencerProcessor,
                                 engine::SimpleAutomationInterpolator<std::int32_t>, 1>;
using BoolAutomationLaneSequencerChain =
    AutomationLaneSequencerChain<engine::BoolAutomationEventSequencerProcessor,
                                 engine::SimpleAutomationInterpolator<bool>, 1>;

} // namespace kvl::mirror

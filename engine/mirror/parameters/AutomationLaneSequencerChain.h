#pragma once

#include "engine/core/graph/EngineNode.h"
#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/core/port/Event.h"
#include "engine/core/port/EventBuffer.h"
#include "engine/core/port/EventOutport.h"
#include "engine/core/port/PortKind.h"
#include "engine/mirror/parameters/AutomationEventSequencers.h"

#include <array>
#include <cstdint>
#include <memory>

namespace kvl::core {

// Which evaluation the track's automation lanes processor applies to a chain.
enum class AutomationChainKind : std::int32_t {
    decimalValue = 0,
    pluginParameter = 1,
    midiPassthroughValue = 2,
    booleanValue = 3,
    integerValue = 4, // integer and indexed
};

// Where one lane is between two automation points; written and read only by the evaluation.
struct AutomationInterpolation
{
    double previousValue = 0;
    double nextValue = 0;
    double position = 0; // 0 at the previous point, 1 at the next
    double curve = 0;
};

// The connection of one parameter (a value atom node, or a plug-in parameter) to its automation:
// per lane a sequencer processor fed by a clip-event outport of its own, the lane's delay, its
// playing flag, its interpolation state and a ring of 512 automation events. Decimal and MIDI
// pass-through parameters have three lanes (absolute, additive, multiplicative), the others one.
// The chain has no process function: the track's automation lanes processor evaluates it once per
// slice through laneEvents and the lane state.
//
// Created with its lane processors on the model thread (create), owned by the automation lane that
// binds the parameter to its timeline; used only on the audio thread afterwards.
class AutomationLaneSequencerChainBase : public engine::EngineNode
{
public:
    static constexpr std::int32_t ringCapacity = 512;

    // The state of one lane that is not its events.
    struct LaneState
    {
        std::int32_t delay = 0; // frames, the parameter's automation alignment delay
        bool playing = false;   // set by the evaluation while the lane's automation plays
        AutomationInterpolation interpolation;
        std::int32_t readPosition = 0;  // modulo ringCapacity
        std::int32_t writePosition = 0; // modulo ringCapacity
    };

    ~AutomationLaneSequencerChainBase() override;

    engine::Outport* getOutport(std::int32_t) override { return nullptr; }
    void connectInport(std::int32_t, engine::Outport*) override {}
    void applyAttribute(std::int32_t, engine::Arguments*) override {}
    engine::ProcessFunction getProcessFunction() override { return {}; }
    engine::ProcessorCreationParameters getCreationParameters() override { return {0, 0}; }

    // The events lane `index`'s processor wrote this slice. A lane whose processor outport only
    // links to another is fatal: "Illegal state: Only const access is allowed to virtual event ports".
    engine::EventBufferBase& laneEvents(std::int32_t index);
    // The automation event timeline node the lanes play; none until set.
    void setTimeline(engine::EngineNode* timeline) noexcept { timeline_ = timeline; }
    engine::EngineNode* timeline() const noexcept { return timeline_; }

    AutomationChainKind kind() const noexcept { return kind_; }
    std::int32_t laneCount() const noexcept { return laneCount_; }
    LaneState& lane(std::int32_t index) noexcept { return lanes_[index]; }
    const LaneState& lane(std::int32_t index) const noexcept { return lanes_[index]; }
    AutomationLaneSequencer* laneProcessor(std::int32_t index) const noexcept
    {
        return processors_[index].get();
    }
    engine::EventOutport* clipOutport(std::int32_t index) const noexcept
    {
        return clipOutports_[index].get();
    }
    // Whether any lane (or, with firstOnly, the first lane) plays.
    bool isPlaying(bool firstOnly = false) const noexcept;
    // Writes the parameter's delay into every lane.
    void setDelay(std::int32_t frames) noexcept;
    bool firstEvaluationPending() const noexcept { return firstEvaluationPending_; }
    // The evaluation clears it on every run, also without a timeline.
    void clearFirstEvaluationPending() noexcept { firstEvaluationPending_ = false; }

protected:
    static constexpr std::int32_t maxLanes = 3;

    AutomationLaneSequencerChainBase(AutomationChainKind kind, std::int32_t lanes,
                                     LaneState* laneStates) noexcept
        : kind_(kind), laneCount_(lanes), lanes_(laneStates)
    {
    }
    // Builds every lane's processor (kinds {16} in, {outputKind} out, rate shift 0) through the
    // creator, replacing any previous one, then its clip-event outport connected to inport 0.
    // Model thread.
    void createLaneProcessors(const engine::ProcessorCreator& creator, engine::PortKind outputKind);

private:
    AutomationChainKind kind_;
    std::int32_t laneCount_;
    LaneState* lanes_;
    std::array<std::unique_ptr<AutomationLaneSequencer>, maxLanes> processors_;
    std::array<std::unique_ptr<engine::EventOutport>, maxLanes> clipOutports_;
    engine::EngineNode* timeline_ = nullptr;
    bool firstEvaluationPending_ = true;
};

// A chain of `Lanes` lanes whose events are of type `Event`, made by the sequencer class
// `Sequencer` with outport kind `OutKind`. The lanes' rings live inside the chain, so a chain is
// one allocation.
template <class Sequencer, class Event, engine::PortKind OutKind, std::int32_t Lanes>
class AutomationLaneSequencerChain : public AutomationLaneSequencerChainBase
{
public:
    using EventType = Event;

    // A chain of `kind` with its lane processors and clip outports. Model thread.
    static std::unique_ptr<AutomationLaneSequencerChain> create(AutomationChainKind kind)
    {
        std::unique_ptr<AutomationLaneSequencerChain> chain(new AutomationLaneSequencerChain(kind));
        chain->createLaneProcessors(engine::ProcessorCreatorSingleton<Sequencer>::instance(), OutKind);
        return chain;
    }

    // Lane `lane`'s ring of automation events; its positions are in the lane's state.
    std::array<Event, ringCapacity>& ring(std::int32_t lane) noexcept { return rings_[lane]; }

private:
    explicit AutomationLaneSequencerChain(AutomationChainKind kind) noexcept
        : AutomationLaneSequencerChainBase(kind, Lanes, states_.data())
    {
    }

    std::array<LaneState, Lanes> states_{};
    std::array<std::array<Event, ringCapacity>, Lanes> rings_{};
};

using FloatAutomationLaneSequencerChain =
    AutomationLaneSequencerChain<FloatAutomationEventSequencerProcessor,
                                 engine::InterpolatedAutomationEvent<double>,
                                 engine::PortKind::interpolatedAutomation, 3>;
using EnumAutomationLaneSequencerChain =
    AutomationLaneSequencerChain<EnumAutomationEventSequencerProcessor, engine::AutomationEvent<std::int32_t>,
                                 engine::PortKind::intAutomation, 1>;
using BoolAutomationLaneSequencerChain =
    AutomationLaneSequencerChain<BoolAutomationEventSequencerProcessor, engine::AutomationEvent<bool>,
                                 engine::PortKind::boolAutomation, 1>;

} // namespace kvl::core

#pragma once

#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/core/port/Event.h"
#include "engine/core/port/Inport.h"
#include "engine/core/sequencing/SequencerProcessor.h"
#include "engine/mirror/parameters/AutomatedClip.h"
#include "engine/mirror/parameters/AutomationLaneSequencerChain.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kvl::mirror {

class PreparedSwap;

// The automation of every parameter that has an automation lane on a track. Per slice it decides
// which timelines each lane's sequencers play: the lane's arrangement automation while the
// arranger's automation runs, and the absolute, additive and multiplicative automation of the clip
// the track plays (an arrangement clip starts only its additive and multiplicative automation:
// the absolute sequencer stays with the arrangement). It writes the starts and stops into the
// chains' inputs at their frames, then runs every chain.
//
// Inport 0: the clip sequencer's clip events (0 a clip starts, 1 it stops); inport 1: the lane
// sequencer's (3 the arrangement starts, 4 it stops, 6 the song position was set while stopped:
// the arrangement automation sends its value there once). The two merge by time: at one time an
// arranger event comes before a clip start and after a clip stop. Other kinds change nothing.
//
// Created by the track node, which keeps the lane list in step with the track's automation lanes
// (insertLane, removeLane, clearLanes: commands applied on the audio thread before the slice).
// The list never grows on the audio thread: the model thread counts the lanes the posted commands
// will hold (planInsert, planRemove, planClear) and hands larger storage over with the batch
// (prepareRoom). Audio thread after construction, but for the planning.
//
// It holds the clip that plays (engine::Held) from its start to its stop, and lets go of it as the
// clip is removed: the clip's automation stops in the next slice it runs.
class AutomationLanesProcessor final : public engine::SequencerProcessor,
                                       public engine::RemovalListener<AutomatedClip>
{
public:
    static constexpr std::size_t reservedLanes = 256;

    explicit AutomationLanesProcessor(const engine::ProcessorCreationRecord& = {},
                                      const engine::ProcessorCreationParameters& = {});
    AutomationLanesProcessor(const AutomationLanesProcessor&) = delete;
    AutomationLanesProcessor& operator=(const AutomationLanesProcessor&) = delete;

    // The clip held was removed.
    void heldRemoved(AutomatedClip* clip) noexcept override;
    // Its track was removed: it lets go of the clip it holds on the audio thread, not as it is
    // deleted on the model thread while the clip may play on elsewhere.
    void letGoOfClip() noexcept { takeClip(nullptr); }

    engine::Inport* getInport(std::int32_t port) override;
    const engine::Outport* getOutport(std::int32_t) override { return nullptr; }
    std::int32_t inportCount() override { return 2; }
    std::int32_t outportCount() override { return 0; }
    engine::ProcessFunction getProcessFunction() override
    {
        return engine::ProcessFunction::of<&AutomationLanesProcessor::process>(this);
    }

    // An index past the list appends.
    void insertLane(AutomationLaneBinding* lane, std::int32_t index);
    // The lane's parameter drops its chain; an index outside the list changes nothing.
    void removeLane(std::int32_t index);
    void clearLanes();

    // Model thread, as the track's lane commands are posted.
    void planInsert() noexcept;
    void planRemove(std::int32_t index) noexcept;
    void planClear() noexcept { plannedLanes_ = 0; }
    // Larger storage for the lane list when the commands posted since the last call pass the room
    // it will have, else null. Its swap copies the live lanes over and keeps the old storage, which
    // goes back with the batch and is freed on the model thread.
    std::unique_ptr<PreparedSwap> prepareRoom();

    void process(const engine::BlockContext& context);

    // The fewest beats any lane's chain has to its next point (AutomationLaneSequencerChainBase::
    // beatsToNextPoint); infinity when no lane plays. After a slice, audio thread.
    double beatsToNextPoint() const noexcept;

    std::int32_t laneCount() const noexcept { return std::int32_t(lanes_.size()); }
    AutomationLaneBinding* lane(std::int32_t index) const noexcept { return lanes_[std::size_t(index)]; }
    engine::EngineNode* launchedClip() const noexcept { return launchedClip_; }
    bool arrangerAutomationActive() const noexcept { return arrangerAutomationActive_; }
    // The launched clip's position (beats into the clip) at the start of the next slice.
    double launchedClipPosition() const noexcept { return launchedClipPosition_; }

private:
    engine::EngineNode* clipTimeline(AutomationLaneBinding& lane, std::int32_t sequencer) const;
    void prepare(const engine::BlockContext& context);
    void clipEvent(const engine::ClipEvent& event);
    // Takes the clip that starts (none for a stop), holding it while it is an automated clip.
    void takeClip(engine::EngineNode* clip) noexcept;
    void arrangerEvent(const engine::ClipEvent& event);
    static void write(AutomationLaneSequencerChainBase& chain, std::int32_t sequencer,
                      const engine::ClipEvent& event) noexcept;

    engine::EventInport clips_;
    engine::EventInport arranger_;
    std::vector<AutomationLaneBinding*> lanes_;
    std::size_t plannedLanes_ = 0;
    std::size_t plannedPeak_ = 0;
    std::size_t preparedRoom_ = reservedLanes; // the room once every prepared swap is applied
    engine::EngineNode* launchedClip_ = nullptr;
    engine::Held<AutomatedClip> automatedClip_{*this}; // the launched clip, when it is an automated one
    bool launchedFromArrangement_ = false;
    // The clip playing was removed: its automation stops as the next slice begins.
    bool clipRemoved_ = false;
    bool arrangerAutomationActive_ = false;
    double launchedClipPosition_ = 0;
    std::int32_t launchedClipTime_ = 0; // where in this slice the position holds
};

} // namespace kvl::mirror

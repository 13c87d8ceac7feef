#pragma once

#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/core/port/EventOutport.h"
#include "engine/core/port/Inport.h"
#include "engine/core/sequencing/SequencerProcessor.h"

#include <cstdint>

namespace engine {

class SequencedTimeline;

// Passes a track's launcher and arrangement commands on from the track sequencer to the clip
// sequencer and the automation lanes: launches, stops and arrangement starts, stops and stopped
// position changes, each at its time, its position carried at single precision. Arrangement starts
// name the lane's own timeline; every other kind (loop restarts, slot recordings, the arrangement
// launch notice) is not passed on.
//
// Ports: inport 0 clip events (from the track sequencer); outport 0 clip events (port kind 16).
// Built on the model thread; processed on the audio thread.
class TrackLaneSequencerProcessor final : public SequencerProcessor
{
public:
    static constexpr std::int32_t outportCapacity = 32;

    explicit TrackLaneSequencerProcessor(const ProcessorCreationRecord& record = {},
                                         const ProcessorCreationParameters& parameters = {});

    const Outport* getOutport(std::int32_t port) override { return port == 0 ? &output_ : nullptr; }
    Inport* getInport(std::int32_t port) override { return port == 0 ? &input_ : nullptr; }
    std::int32_t inportCount() override { return 1; }
    std::int32_t outportCount() override { return 1; }
    ProcessFunction getProcessFunction() override;

    // The lane's arrangement timeline (set by the track node at synchronisation).
    void setLaneTimeline(SequencedTimeline* timeline) noexcept { laneTimeline_ = timeline; }

    void process(const BlockContext& context);

private:
    EventInport input_;
    EventOutport output_{PortKind::clipLane, outportCapacity};
    SequencedTimeline* laneTimeline_ = nullptr;
};

} // namespace engine

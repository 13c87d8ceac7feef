#pragma once

#include "kavel_core/PermanentAutomationLaneBase.h"

#include "engine/mirror/EngineMessages.h"
#include "engine/mirror/chains/ChainMixerMessages.h"

#include <cstdint>

namespace kvl::core {

// The engine's side of a track's automation lane: its node hears which arrangement automation
// timeline drives it (the timeline's node, made when it has none) and which parameter it drives
// (the atom's current node), each time either is set, also to the same target; a null target
// sends no node. Model thread.
class PermanentAutomationLane : public PermanentAutomationLaneBase
{
public:
    static constexpr std::int32_t timelineMessage =
        messages::automation_lane::timeline; // node of the timeline, or null
    static constexpr std::int32_t valueAtomMessage =
        messages::automation_lane::valueAtom; // value atom node, chain

    using PermanentAutomationLaneBase::PermanentAutomationLaneBase;

    void setArrangementTrackAutomationTimeline(ArrangementAutomationTimeline* target) override;
    void setValueAtom(ValueAtom* target) override;

    EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core

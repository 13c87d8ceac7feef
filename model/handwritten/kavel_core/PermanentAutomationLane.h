#pragma once

#include "kavel_core/PermanentAutomationLaneBase.h"

namespace kvl::core {

// The engine's side of a track's automation lane: its node hears which arrangement automation
// timeline drives it (the timeline's node, made when it has none) and which parameter it drives
// (the atom's current node), each time either is set, also to the same target; a null target
// sends no node. Model thread.
class PermanentAutomationLane : public PermanentAutomationLaneBase
{
public:
    using PermanentAutomationLaneBase::PermanentAutomationLaneBase;

    void setArrangementTrackAutomationTimeline(ArrangementAutomationTimeline* target) override;
    void setValueAtom(ValueAtom* target) override;

    mirror::EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core

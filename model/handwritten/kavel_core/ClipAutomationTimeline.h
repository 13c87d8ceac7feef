#pragma once

#include "kavel_core/ClipAutomationTimelineBase.h"

namespace kvl::core {

// The engine's side of the absolute, additive and multiplicative automation of a clip: the value
// atom it drives and the cue marker timeline in effect go to the node as the nodes they have now.
// Neither link makes a node: the atom's belongs to its device, the cue marker timeline's to its
// clip. Model thread only.
class ClipAutomationTimeline : public ClipAutomationTimelineBase
{
public:
    using ClipAutomationTimelineBase::ClipAutomationTimelineBase;

    // Its automation and cue marker timelines' nodes made; the atom's and the effective cue marker
    // timeline's taken as they are now.
    mirror::EngineObjectNode* createEngineNode() override;

    // After the generated setter: message valueAtom with the atom's current node (none for null).
    void setValueAtom(ValueAtom* target) override;
    // After the generated setter: message effectiveCueMarkerTimeline with that timeline's current
    // node (none for null).
    void setEffectiveCueMarkerTimeline(ClipCueMarkerTimeline* target) override;
};

} // namespace kvl::core

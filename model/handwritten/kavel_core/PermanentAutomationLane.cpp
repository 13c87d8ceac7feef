#include "kavel_core/PermanentAutomationLane.h"

#include "kavel_core/ArrangementAutomationTimeline.h"
#include "kavel_core/LinkedNodes.h"
#include "kavel_core/ValueAtom.h"

#include "engine/core/processors/delay/Handover.h"
#include "engine/mirror/chains/TrackPartNodes.h"
#include "engine/mirror/parameters/ValueAtomNode.h"

namespace kvl::core {

void PermanentAutomationLane::setArrangementTrackAutomationTimeline(ArrangementAutomationTimeline* target)
{
    PermanentAutomationLaneBase::setArrangementTrackAutomationTimeline(target);
    postTargetNode<PermanentAutomationLane>(*this, line::automation_lane::postTimeline, target,
                                            TargetNode::made);
}

void PermanentAutomationLane::setValueAtom(ValueAtom* target)
{
    PermanentAutomationLaneBase::setValueAtom(target);
    if (!engineNodeIfCreated())
        return;
    // The parameter's automation chain is made here, on the model thread, and goes with its node;
    // the node lets the old chain go back the same way.
    mirror::EngineObjectNode* node = target ? target->engineNodeIfCreated() : nullptr;
    auto* parameter = dynamic_cast<mirror::ValueAtomNode*>(node);
    line::automation_lane::postValueAtom(*this, node,
                                         new engine::Handover<mirror::AutomationLaneSequencerChainBase>(
                                             parameter ? parameter->createAutomationChain() : nullptr));
}

mirror::EngineObjectNode* PermanentAutomationLane::createEngineNode()
{
    ArrangementAutomationTimeline* timeline = getArrangementTrackAutomationTimeline();
    ValueAtom* atom = getValueAtom();
    // The parameter's node is made here when its owner has not made it yet.
    auto* parameter = atom ? dynamic_cast<mirror::ValueAtomNode*>(atom->getEngineNode()) : nullptr;
    return new mirror::AutomationLaneNode(this, timeline ? timeline->getEngineNode() : nullptr, parameter,
                                          parameter ? parameter->createAutomationChain() : nullptr);
}

} // namespace kvl::core

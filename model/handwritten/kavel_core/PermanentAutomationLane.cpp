#include "kavel_core/PermanentAutomationLane.h"

#include "kavel_core/ArrangementAutomationTimeline.h"
#include "kavel_core/LinkedNodes.h"
#include "kavel_core/ValueAtom.h"

namespace kvl::core {

void PermanentAutomationLane::setArrangementTrackAutomationTimeline(ArrangementAutomationTimeline* target)
{
    PermanentAutomationLaneBase::setArrangementTrackAutomationTimeline(target);
    postTargetNode(*this, timelineMessage, target, TargetNode::made);
}

void PermanentAutomationLane::setValueAtom(ValueAtom* target)
{
    PermanentAutomationLaneBase::setValueAtom(target);
    postTargetNode(*this, valueAtomMessage, target, TargetNode::current);
}

} // namespace kvl::core

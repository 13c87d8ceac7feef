#include "kavel_core/ClipAutomationTimeline.h"

#include "kavel_core/AutomationEventTimeline.h"
#include "kavel_core/ChildNodes.h"
#include "kavel_core/ClipCueMarkerTimeline.h"
#include "kavel_core/LinkedNodes.h"
#include "kavel_core/ValueAtom.h"

#include "engine/mirror/TimelineMessages.h"
#include "engine/mirror/timelines/TimelineNodes.h"

namespace kvl::core {

namespace timeline = messages::timeline;

void ClipAutomationTimeline::setValueAtom(ValueAtom* target)
{
    ClipAutomationTimelineBase::setValueAtom(target);
    postTargetNode(*this, timeline::valueAtom, target, TargetNode::current);
}

void ClipAutomationTimeline::setEffectiveCueMarkerTimeline(ClipCueMarkerTimeline* target)
{
    ClipAutomationTimelineBase::setEffectiveCueMarkerTimeline(target);
    postTargetNode(*this, timeline::effectiveCueMarkerTimeline, target, TargetNode::current);
}

// The parameter's node is made here when its owner has not made it yet: a track's clips get their
// nodes before its devices and mixer.
EngineObjectNode* ClipAutomationTimeline::createEngineNode()
{
    return new ClipAutomationTimelineNode(
        this, madeNodeAs<EventTimelineNode>(getAutomationEventTimeline()), madeNode(getValueAtom()),
        currentNode(getEffectiveCueMarkerTimeline()), madeNode(getCueMarkerTimeline()));
}

} // namespace kvl::core

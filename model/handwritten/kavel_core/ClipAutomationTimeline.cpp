#include "kavel_core/ClipAutomationTimeline.h"

#include "kavel_core/ClipCueMarkerTimeline.h"
#include "kavel_core/LinkedNodes.h"
#include "kavel_core/ValueAtom.h"

#include "engine/mirror/TimelineMessages.h"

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

} // namespace kvl::core

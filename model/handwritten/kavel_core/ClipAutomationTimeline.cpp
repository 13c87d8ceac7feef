/*
 * Passes the changes of two links of a clip's automation timeline to its engine node, and builds
 * that node. Each setter runs the generated one, then posts the target's current node under a
 * message of its own. A node built later takes both links from the model instead.
 */
#include "kavel_core/ClipAutomationTimeline.h"

#include "kavel_core/AutomationEventTimeline.h"
#include "kavel_core/ChildNodes.h"
#include "kavel_core/ClipCueMarkerTimeline.h"
#include "kavel_core/LinkedNodes.h"
#include "kavel_core/ValueAtom.h"

#include "engine/mirror/messages/kavel_core/ClipAutomationTimelineLine.h"
#include "engine/mirror/timelines/TimelineNodes.h"

namespace kvl::core {

namespace timeline = line::clip_automation_timeline;

void ClipAutomationTimeline::setValueAtom(ValueAtom* target)
{
    ClipAutomationTimelineBase::setValueAtom(target);
    postTargetNode<ClipAutomationTimeline>(*this, timeline::postAutomatedValueAtom, target,
                                           TargetNode::current);
}

void ClipAutomationTimeline::setEffectiveCueMarkerTimeline(ClipCueMarkerTimeline* target)
{
    ClipAutomationTimelineBase::setEffectiveCueMarkerTimeline(target);
    postTargetNode<ClipAutomationTimeline>(*this, timeline::postEffectiveCueMarkerTimeline, target,
                                           TargetNode::current);
}

// The parameter's node is made here when its owner has not made it yet: a track's clips get their
// nodes before its devices and mixer.
mirror::EngineObjectNode* ClipAutomationTimeline::createEngineNode()
{
    // Three of the four nodes are made on demand. The effective cue marker timeline's is only
    // looked up, so it can be null here.
    return new mirror::ClipAutomationTimelineNode(
        this, madeNodeAs<mirror::EventTimelineNode>(getAutomationEventTimeline()), madeNode(getValueAtom()),
        currentNode(getEffectiveCueMarkerTimeline()), madeNode(getCueMarkerTimeline()));
}

} // namespace kvl::core

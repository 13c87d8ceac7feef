#include "kavel_core/SharedTimelineReference.h"

#include "kavel_core/ChildNodes.h"
#include "kavel_core/LinkedNodes.h"
#include "kavel_core/Timeline.h"

#include "engine/mirror/TimelineMessages.h"
#include "engine/mirror/timelines/SharedTimelineNodes.h"

namespace kvl::core {

void SharedTimelineReference::setTimeline(Timeline* target)
{
    SharedTimelineReferenceBase::setTimeline(target);
    postTargetNode(*this, messages::timeline::referencedTimeline, target, TargetNode::current);
}

EngineObjectNode* SharedTimelineReference::createEngineNode()
{
    return new SharedTimelineReferenceNode(this, currentNode(getTimeline()));
}

} // namespace kvl::core

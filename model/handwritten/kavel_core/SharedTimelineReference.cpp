#include "kavel_core/SharedTimelineReference.h"

#include "kavel_core/LinkedNodes.h"
#include "kavel_core/Timeline.h"

#include "engine/mirror/TimelineMessages.h"

namespace kvl::core {

void SharedTimelineReference::setTimeline(Timeline* target)
{
    SharedTimelineReferenceBase::setTimeline(target);
    postTargetNode(*this, messages::timeline::referencedTimeline, target, TargetNode::current);
}

} // namespace kvl::core

#include "kavel_core/EventTimeline.h"

#include "kavel_core/EngineSharedMemoryHelper.h"
#include "kavel_core/LinkedNodes.h"
#include "kavel_core/TemporalEvent.h"

#include "engine/mirror/TimelineMessages.h"

namespace kvl::core {

namespace timeline = messages::timeline;

void EventTimeline::insertEvent(TemporalEvent* item, std::int32_t index)
{
    EventTimelineBase::insertEvent(item, index);
    postChildInserted(timeline::events, item, index);
}

void EventTimeline::removeEvent(TemporalEvent* item, std::int32_t index, bool deleted)
{
    postChildRemoved(timeline::events,
                     itemToRemove(
                         eventsCount(), [this](std::int32_t i) { return eventAt(i); }, item, index),
                     index);
    EventTimelineBase::removeEvent(item, index, deleted);
}

void EventTimeline::clearEvents()
{
    postRelationCleared(timeline::events);
    EventTimelineBase::clearEvents();
}

void EventTimeline::setEngineSharedMemoryHelper(EngineSharedMemoryHelper* target)
{
    EventTimelineBase::setEngineSharedMemoryHelper(target);
    postTargetNode(*this, timeline::sharedMemoryHelper, target, TargetNode::made);
}

} // namespace kvl::core

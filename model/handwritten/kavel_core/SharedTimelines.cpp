#include "kavel_core/SharedTimelines.h"

#include "kavel_core/ChildNodes.h"
#include "kavel_core/Timeline.h"

#include "engine/mirror/TimelineMessages.h"
#include "engine/mirror/timelines/SharedTimelineNodes.h"

namespace kvl::core {

namespace timeline = messages::timeline;

void SharedTimelines::insertTimeline(Timeline* item, std::int32_t index)
{
    SharedTimelinesBase::insertTimeline(item, index);
    postChildInserted(timeline::sharedTimelines, item, index);
}

void SharedTimelines::removeTimeline(Timeline* item, std::int32_t index, bool deleted)
{
    postChildRemoved(
        timeline::sharedTimelines,
        itemToRemove(timelinesCount(), index, item, [this](std::int32_t i) { return timelineAt(i); }), index);
    SharedTimelinesBase::removeTimeline(item, index, deleted);
}

void SharedTimelines::clearTimelines()
{
    postRelationCleared(timeline::sharedTimelines);
    SharedTimelinesBase::clearTimelines();
}

EngineObjectNode* SharedTimelines::createEngineNode()
{
    auto* node = new SharedTimelinesNode(this);
    node->createChildNodes(messages::timeline::sharedTimelines, timelines_);
    return node;
}

} // namespace kvl::core

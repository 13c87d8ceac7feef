/*
 * Mirrors the list of shared timelines in a node: createEngineNode fills the node's row from the
 * whole list, and later edits follow as child commands. An insert is posted once the model holds
 * the item, a remove or clear while the model still holds its items.
 */
#include "kavel_core/SharedTimelines.h"

#include "kavel_core/ChildNodes.h"
#include "kavel_core/Timeline.h"

#include "engine/mirror/messages/kavel_core/SharedTimelinesLine.h"
#include "engine/mirror/timelines/SharedTimelineNodes.h"

namespace kvl::core {

namespace relation = line::shared_timelines::relation;

void SharedTimelines::insertTimeline(Timeline* item, std::int32_t index)
{
    SharedTimelinesBase::insertTimeline(item, index);
    postChildInserted(relation::timelines, item, index);
}

void SharedTimelines::removeTimeline(Timeline* item, std::int32_t index, bool deleted)
{
    // The item is looked up before the base class takes it out of the list; afterwards the same
    // index would name the next timeline or none.
    postChildRemoved(
        relation::timelines,
        itemToRemove(timelinesCount(), index, item, [this](std::int32_t i) { return timelineAt(i); }), index);
    SharedTimelinesBase::removeTimeline(item, index, deleted);
}

void SharedTimelines::clearTimelines()
{
    postRelationCleared(relation::timelines);
    SharedTimelinesBase::clearTimelines();
}

mirror::EngineObjectNode* SharedTimelines::createEngineNode()
{
    auto* node = new mirror::SharedTimelinesNode(this);
    node->createChildNodes(relation::timelines, timelines_);
    return node;
}

} // namespace kvl::core

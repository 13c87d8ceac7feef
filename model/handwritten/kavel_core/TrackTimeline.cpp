/*
 * Builds the engine node of a track's timeline with its clip and automation children, then keeps
 * the automation children in step with the model. Each insert, remove and clear pairs the base
 * class's list change with a message to the node.
 */
#include "kavel_core/TrackTimeline.h"

#include "kavel_core/ArrangementAutomationTimeline.h"
#include "kavel_core/ChildNodes.h"
#include "kavel_core/NoteClipEventTimeline.h"

#include "engine/mirror/messages/kavel_core/TrackTimelineLine.h"
#include "engine/mirror/timelines/TimelineNodes.h"

#include <array>

namespace kvl::core {

mirror::EngineObjectNode* TrackTimeline::createEngineNode()
{
    auto* node = new mirror::TrackTimelineNode(this);
    node->createChildNodes(line::track_timeline::relation::clipTimeline, std::array{getClipTimeline()});
    node->createChildNodes(line::track_timeline::relation::automationTimelines, automationTimelines_);
    return node;
}

void TrackTimeline::insertAutomationTimeline(ArrangementAutomationTimeline* item, std::int32_t index)
{
    // The base call comes first on insertion, and the message then carries the same item and
    // index.
    TrackTimelineBase::insertAutomationTimeline(item, index);
    postChildInserted(line::track_timeline::relation::automationTimelines, item, index);
}

void TrackTimeline::removeAutomationTimeline(ArrangementAutomationTimeline* item, std::int32_t index,
                                             bool deleted)
{
    const auto at = [this](std::int32_t i) { return automationTimelineAt(i); };
    // Posted while the model list is still whole: itemToRemove is given the count and a lookup by
    // index, and both would be off by one after the base call.
    postChildRemoved(line::track_timeline::relation::automationTimelines,
                     itemToRemove(automationTimelinesCount(), index, item, at), index);
    TrackTimelineBase::removeAutomationTimeline(item, index, deleted);
}

void TrackTimeline::clearAutomationTimelines()
{
    postRelationCleared(line::track_timeline::relation::automationTimelines);
    TrackTimelineBase::clearAutomationTimelines();
}

} // namespace kvl::core

#include "kavel_core/TrackTimeline.h"

#include "kavel_core/ArrangementAutomationTimeline.h"
#include "kavel_core/ChildNodes.h"
#include "kavel_core/NoteClipEventTimeline.h"

#include "engine/mirror/TimelineMessages.h"
#include "engine/mirror/timelines/TimelineNodes.h"

#include <array>

namespace kvl::core {

EngineObjectNode* TrackTimeline::createEngineNode()
{
    auto* node = new TrackTimelineNode(this);
    node->createChildNodes(0, std::array{getClipTimeline()});
    node->createChildNodes(messages::timeline::trackAutomation, automationTimelines_);
    return node;
}

void TrackTimeline::insertAutomationTimeline(ArrangementAutomationTimeline* item, std::int32_t index)
{
    TrackTimelineBase::insertAutomationTimeline(item, index);
    postChildInserted(messages::timeline::trackAutomation, item, index);
}

void TrackTimeline::removeAutomationTimeline(ArrangementAutomationTimeline* item, std::int32_t index,
                                             bool deleted)
{
    const auto at = [this](std::int32_t i) { return automationTimelineAt(i); };
    postChildRemoved(messages::timeline::trackAutomation,
                     itemToRemove(automationTimelinesCount(), index, item, at), index);
    TrackTimelineBase::removeAutomationTimeline(item, index, deleted);
}

void TrackTimeline::clearAutomationTimelines()
{
    postRelationCleared(messages::timeline::trackAutomation);
    TrackTimelineBase::clearAutomationTimelines();
}

} // namespace kvl::core

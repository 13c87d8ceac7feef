/*
 * Applies changes of the model to a flat list of timeline nodes, and keeps a reference node
 * pointing at one timeline. A change comes in two halves: the plan calls count on the model thread
 * what the list will hold, and the inserted, removed and cleared calls then change the list
 * itself. Between them prepareRoom puts any larger storage into the batch.
 */
#include "engine/mirror/timelines/SharedTimelineNodes.h"

#include "engine/mirror/EngineCommandBatch.h"
#include "engine/mirror/PreparedSwap.h"
#include "engine/mirror/messages/kavel_core/SharedTimelinesLine.h"
#include "engine/mirror/timelines/EventTimelineNode.h"

namespace kvl::mirror {

void SharedTimelinesNode::childInserted(std::int32_t relation, EngineObjectNode* child, std::int64_t index)
{
    // The child is listed without attach(), so its parent stays as it was. A null child is skipped
    // here and in planChildInserted alike, which keeps the planned count equal to the real one.
    if (relation == core::line::shared_timelines::relation::timelines && child)
        timelines_.insert(index, child);
}

void SharedTimelinesNode::childRemoved(std::int32_t relation, EngineObjectNode*, std::int64_t index)
{
    if (relation == core::line::shared_timelines::relation::timelines)
        timelines_.eraseAt(index);
}

void SharedTimelinesNode::relationCleared(std::int32_t relation)
{
    if (relation == core::line::shared_timelines::relation::timelines)
        timelines_.clear();
}

void SharedTimelinesNode::planChildInserted(std::int32_t relation, EngineObjectNode* child, std::int64_t)
{
    if (relation == core::line::shared_timelines::relation::timelines && child)
        timelines_.planInsert();
}

void SharedTimelinesNode::planChildRemoved(std::int32_t relation, EngineObjectNode*, std::int64_t index)
{
    if (relation == core::line::shared_timelines::relation::timelines)
        timelines_.planRemoved(index);
}

void SharedTimelinesNode::planRelationCleared(std::int32_t relation)
{
    if (relation == core::line::shared_timelines::relation::timelines)
        timelines_.planClear();
}

void SharedTimelinesNode::prepareRoom(EngineCommandBatch& batch)
{
    if (auto room = timelines_.prepareRoom())
        batch.swapBefore(std::move(room));
}

SharedTimelineReferenceNode::SharedTimelineReferenceNode(core::EngineObject* object,
                                                         EngineObjectNode* timeline) noexcept
    : EngineObjectNode(object)
{
    refer(timeline);
}

void SharedTimelineReferenceNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    core::line::shared_timeline_reference::dispatchMessage(*this, messageId, arguments);
}

void SharedTimelineReferenceNode::refer(EngineObjectNode* timeline) noexcept
{
    timeline_ = timeline;
    // The cast is made once, here, so that eventTimeline() only reads a pointer. Both fields
    // change together; null or another kind of node leaves events_ null.
    events_ = dynamic_cast<EventTimelineNode*>(timeline);
}

} // namespace kvl::mirror

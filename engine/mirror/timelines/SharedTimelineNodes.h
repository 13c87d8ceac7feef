#pragma once

#include "engine/mirror/PlannedNodeList.h"
#include "engine/mirror/messages/kavel_core/SharedTimelineReferenceLine.h"
#include "engine/mirror/timelines/TimelineNode.h"

#include <cstdint>

namespace kvl::mirror {

class EventTimelineNode;

// The node of a container of shared timelines (the document's onset timelines): their nodes in the
// model's order, so that engine code reaches them from a reference. It is not their parent; the
// nodes still listed when it is deleted go with it. Room for 256 is reserved, and more is sent by
// the model thread with the batch that needs it. A cleared relation empties the list; a removal
// whose index lies outside it changes nothing.
class SharedTimelinesNode final : public EngineObjectNode
{
public:
    static constexpr std::size_t reserved = 256;

    explicit SharedTimelinesNode(core::EngineObject* object)
        : EngineObjectNode(object), timelines_(true, reserved)
    {
    }

    void childInserted(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    void childRemoved(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    void relationCleared(std::int32_t relation) override;
    void planChildInserted(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    void planChildRemoved(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    void planRelationCleared(std::int32_t relation) override;
    void prepareRoom(EngineCommandBatch& batch) override;

    const PlannedNodeList<EngineObjectNode>& timelines() const noexcept { return timelines_; }

private:
    PlannedNodeList<EngineObjectNode> timelines_;
};

// A reference to one shared timeline: that timeline's node (not owned), or null. Its message sets it.
class SharedTimelineReferenceNode final : public EngineObjectNode,
                                          private core::line::shared_timeline_reference::Messages
{
public:
    SharedTimelineReferenceNode(core::EngineObject* object, EngineObjectNode* timeline) noexcept;

    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;

    EngineObjectNode* timeline() const noexcept { return timeline_; }
    // The timeline as an event timeline (the onsets of a sample); null when it is none.
    EventTimelineNode* eventTimeline() const noexcept { return events_; }

private:
    void onReferencedTimeline(EngineObjectNode* timeline) override { refer(timeline); }
    void refer(EngineObjectNode* timeline) noexcept;

    EngineObjectNode* timeline_ = nullptr;
    EventTimelineNode* events_ = nullptr;
};

} // namespace kvl::mirror

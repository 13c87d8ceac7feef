#pragma once

#include "kavel_core/EventTimelineBase.h"

namespace kvl::core {

// The engine's side of every event timeline (notes, clips, automation points, expression curves,
// cue markers, onsets, warp events): the node's event list follows the model's through child
// commands on relation events, the insert after the event is listed, a removal and a clear while
// the events are still listed, so the node never plays an event the model dropped nor misses one
// it added. Builds no node itself: each concrete timeline class has its own. Model thread only.
class EventTimeline : public EventTimelineBase
{
public:
    using EventTimelineBase::EventTimelineBase;

    // The node of the concrete kind (the class to node table in EventTimeline.cpp), its events in
    // row 0 and the shared-memory helper's node made on demand.
    mirror::EngineObjectNode* createEngineNode() override;

    // After the generated insert: child inserted with the event's node, made on demand.
    void insertEvent(TemporalEvent* item, std::int32_t index) override;
    // Before the generated remove: child removed; a removal that it refuses posts nothing.
    void removeEvent(TemporalEvent* item, std::int32_t index, bool deleted = true) override;
    // Before the generated clear: relation cleared, also for an empty list.
    void clearEvents() override;
    // After the generated setter: message sharedMemoryHelper with the helper's node (made on
    // demand; none for no helper).
    void setEngineSharedMemoryHelper(EngineSharedMemoryHelper* target) override;
};

} // namespace kvl::core

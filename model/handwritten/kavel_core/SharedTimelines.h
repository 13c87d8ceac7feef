#pragma once

#include "kavel_core/SharedTimelinesBase.h"

namespace kvl::core {

// The engine's side of the document's shared timelines (the onset timelines that audio notes refer
// to): the node's list follows the model's through child commands on relation sharedTimelines, as
// an event timeline's does. Model thread only.
class SharedTimelines : public SharedTimelinesBase
{
public:
    using SharedTimelinesBase::SharedTimelinesBase;

    // Its timelines' nodes in order, each made on demand.
    mirror::EngineObjectNode* createEngineNode() override;

    // After the generated insert: child inserted with the timeline's node, made on demand.
    void insertTimeline(Timeline* item, std::int32_t index) override;
    // Before the generated remove: child removed; a removal that it refuses posts nothing.
    void removeTimeline(Timeline* item, std::int32_t index, bool deleted = true) override;
    // Before the generated clear: relation cleared, so the node keeps no timeline the model dropped.
    void clearTimelines() override;
};

} // namespace kvl::core

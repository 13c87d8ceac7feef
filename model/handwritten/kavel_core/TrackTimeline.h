#pragma once

#include "kavel_core/TrackTimelineBase.h"

namespace kvl::core {

// A track's timeline: its node holds the nodes of its clip timeline and of its arrangement
// automation timelines (which their lanes play). Model thread only.
class TrackTimeline : public TrackTimelineBase
{
public:
    using TrackTimelineBase::TrackTimelineBase;

    mirror::EngineObjectNode* createEngineNode() override;

    void insertAutomationTimeline(ArrangementAutomationTimeline* item, std::int32_t index) override;
    void removeAutomationTimeline(ArrangementAutomationTimeline* item, std::int32_t index,
                                  bool deleted) override;
    void clearAutomationTimelines() override;
};

} // namespace kvl::core

#pragma once

#include "kavel_core/TrackTimelineBase.h"

namespace kvl::core {

// A track's timeline: its node holds the node of its clip timeline; its automation timelines stay
// with their lanes. Model thread only.
class TrackTimeline : public TrackTimelineBase
{
public:
    using TrackTimelineBase::TrackTimelineBase;

    EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core

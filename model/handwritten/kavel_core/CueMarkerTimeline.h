#pragma once

#include "kavel_core/CueMarkerTimelineBase.h"

namespace kvl::core {

// The engine's side of the cue marker timelines of the arrangement and of clips: besides the event
// list of every event timeline, the loop switch goes to the node. Model thread only.
class CueMarkerTimeline : public CueMarkerTimelineBase
{
public:
    using CueMarkerTimelineBase::CueMarkerTimelineBase;

    // With the loop region's node and, for a clip's cue markers, its start and stop markers' nodes.
    mirror::EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core

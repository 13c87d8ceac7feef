#include "kavel_core/CueMarkerTimeline.h"

#include "kavel_core/ChildNodes.h"
#include "kavel_core/ClipCueMarkerTimeline.h"
#include "kavel_core/EngineSharedMemoryHelper.h"
#include "kavel_core/LoopRegion.h"
#include "kavel_core/StartMarker.h"
#include "kavel_core/StopMarker.h"

#include "engine/mirror/timelines/EventNode.h"
#include "engine/mirror/timelines/TimelineNodes.h"

namespace kvl::core {

EngineObjectNode* CueMarkerTimeline::createEngineNode()
{
    EngineObjectNode* helper = madeNode(getEngineSharedMemoryHelper());
    auto* loopRegion = madeNodeAs<EventNode>(getLoopRegion());
    CueMarkerTimelineNode* node = nullptr;
    if (auto* clip = dynamic_cast<ClipCueMarkerTimeline*>(this))
        node = new ClipCueMarkerTimelineNode(this, helper, loopRegion, getIsLoopEnabled(),
                                             madeNodeAs<EventNode>(clip->getStartMarker()),
                                             madeNodeAs<EventNode>(clip->getStopMarker()));
    else
        node = new CueMarkerTimelineNode(this, helper, loopRegion, getIsLoopEnabled());
    node->createChildNodes(EventTimelineNode::eventsRow, events_);
    return node;
}

} // namespace kvl::core

/*
 * Builds the node of a cue marker timeline together with the nodes it depends on. The shared
 * memory helper's and loop region's nodes come first, because the constructors take them, and the
 * events follow once the node exists.
 */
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

mirror::EngineObjectNode* CueMarkerTimeline::createEngineNode()
{
    mirror::EngineObjectNode* helper = madeNode(getEngineSharedMemoryHelper());
    auto* loopRegion = madeNodeAs<mirror::EventNode>(getLoopRegion());
    mirror::CueMarkerTimelineNode* node = nullptr;
    // Only a clip's timeline has start and stop markers to hand over, so it gets a node class of
    // its own.
    if (auto* clip = dynamic_cast<ClipCueMarkerTimeline*>(this))
        node = new mirror::ClipCueMarkerTimelineNode(this, helper, loopRegion, getIsLoopEnabled(),
                                                     madeNodeAs<mirror::EventNode>(clip->getStartMarker()),
                                                     madeNodeAs<mirror::EventNode>(clip->getStopMarker()));
    else
        node = new mirror::CueMarkerTimelineNode(this, helper, loopRegion, getIsLoopEnabled());
    // Both node classes take their events through the same row.
    node->createChildNodes(mirror::EventTimelineNode::eventsRow, events_);
    return node;
}

} // namespace kvl::core

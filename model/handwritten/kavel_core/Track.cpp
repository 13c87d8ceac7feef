#include "kavel_core/Track.h"
#include "kavel_core/TrackTimeline.h"

#include "engine/mirror/tracks/TrackNode.h"

namespace kvl::core {

EngineObjectNode* Track::createEngineNode()
{
    TrackTimeline* timeline = getTimeline();
    return new TrackNode(this, getActive(), timeline ? timeline->getEngineNode() : nullptr);
}

} // namespace kvl::core

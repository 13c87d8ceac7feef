#include "kavel_core/Track.h"

#include "engine/mirror/tracks/TrackNode.h"

namespace kvl::core {

EngineObjectNode* Track::createEngineNode()
{
    return new TrackNode(this, getActive());
}

} // namespace kvl::core

#include "kavel_core/PreviewTrackGroup.h"

#include "engine/mirror/tracks/TrackGroupNode.h"

namespace kvl::core {

EngineObjectNode* PreviewTrackGroup::createEngineNode()
{
    return new PreviewTrackGroupNode(this, this);
}

} // namespace kvl::core

#include "kavel_core/PreviewTrackGroup.h"

#include "engine/mirror/tracks/TrackGroupNode.h"

namespace kvl::core {

// Hands this object to the preview node's constructor for both arguments.
mirror::EngineObjectNode* PreviewTrackGroup::createEngineNode()
{
    return new mirror::PreviewTrackGroupNode(this, this);
}

} // namespace kvl::core

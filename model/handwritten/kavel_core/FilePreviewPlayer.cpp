#include "kavel_core/FilePreviewPlayer.h"

#include "engine/mirror/previews/PreviewTransportNode.h"
#include "engine/mirror/tracks/TrackGroupNode.h"
#include "kavel_core/PreviewTrackGroup.h"
#include "kavel_core/PreviewTransport.h"

namespace kvl::core {

EngineObjectNode* FilePreviewPlayer::createEngineNode()
{
    return new FilePreviewPlayerNode(this, *this);
}

PreviewTrackGroupNode* FilePreviewPlayer::previewTrackGroupNode()
{
    PreviewTrackGroup* group = getPreviewTrackGroup();
    return group ? static_cast<PreviewTrackGroupNode*>(group->getEngineNode()) : nullptr;
}

PreviewTransportNode* FilePreviewPlayer::previewTransportNode()
{
    PreviewTransport* transport = getPreviewTransport();
    return transport ? static_cast<PreviewTransportNode*>(transport->getEngineNode()) : nullptr;
}

} // namespace kvl::core

/*
 * Builds the preview player's node and gives access to the nodes of its track group and transport,
 * each made on first request and null when the player has no such object.
 */
#include "kavel_core/FilePreviewPlayer.h"

#include "engine/mirror/previews/PreviewTransportNode.h"
#include "engine/mirror/tracks/TrackGroupNode.h"
#include "kavel_core/PreviewTrackGroup.h"
#include "kavel_core/PreviewTransport.h"

namespace kvl::core {

mirror::EngineObjectNode* FilePreviewPlayer::createEngineNode()
{
    return new mirror::FilePreviewPlayerNode(this, *this);
}

mirror::PreviewTrackGroupNode* FilePreviewPlayer::previewTrackGroupNode()
{
    PreviewTrackGroup* group = getPreviewTrackGroup();
    // The cast is unchecked: the group's createEngineNode must return a PreviewTrackGroupNode, not
    // the default silent node.
    return group ? static_cast<mirror::PreviewTrackGroupNode*>(group->getEngineNode()) : nullptr;
}

mirror::PreviewTransportNode* FilePreviewPlayer::previewTransportNode()
{
    PreviewTransport* transport = getPreviewTransport();
    return transport ? static_cast<mirror::PreviewTransportNode*>(transport->getEngineNode()) : nullptr;
}

} // namespace kvl::core

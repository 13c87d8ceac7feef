#pragma once

#include "kavel_core/FilePreviewPlayerBase.h"

#include "engine/mirror/previews/FilePreviewPlayerNode.h"

namespace kvl::core {

// The engine's side of a file preview player: its node plays the player's preview track group on
// the document's transport or the player's own. Model thread.
class FilePreviewPlayer : public FilePreviewPlayerBase, public mirror::PreviewPlayerModel
{
public:
    using FilePreviewPlayerBase::FilePreviewPlayerBase;

    mirror::EngineObjectNode* createEngineNode() override;
    mirror::PreviewTrackGroupNode* previewTrackGroupNode() override;
    mirror::PreviewTransportNode* previewTransportNode() override;
};

} // namespace kvl::core

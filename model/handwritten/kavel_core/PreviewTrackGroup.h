#pragma once

#include "kavel_core/PreviewTrackGroupBase.h"

namespace kvl::core {

// The engine's side of a file preview player's track group: a track group whose node is of the
// preview class. Model thread.
class PreviewTrackGroup : public PreviewTrackGroupBase
{
public:
    using PreviewTrackGroupBase::PreviewTrackGroupBase;

    mirror::EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core

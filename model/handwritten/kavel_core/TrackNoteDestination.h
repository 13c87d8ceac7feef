#pragma once

#include "kavel_core/TrackNoteDestinationBase.h"

namespace kvl::core {

// The engine's side of a track's note input. Model thread.
class TrackNoteDestination : public TrackNoteDestinationBase
{
public:
    using TrackNoteDestinationBase::TrackNoteDestinationBase;

    mirror::EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core

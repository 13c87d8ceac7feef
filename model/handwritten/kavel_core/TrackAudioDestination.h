#pragma once

#include "kavel_core/TrackAudioDestinationBase.h"

namespace kvl::core {

// The engine's side of a track's audio input. Model thread.
class TrackAudioDestination : public TrackAudioDestinationBase
{
public:
    using TrackAudioDestinationBase::TrackAudioDestinationBase;

    mirror::EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core

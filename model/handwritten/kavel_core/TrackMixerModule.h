#pragma once

#include "kavel_core/TrackMixerModuleBase.h"

namespace kvl::core {

// The engine's side of a track's mixer: everything the model sees comes from MixerModule; the
// node class is the track mixer's. Model thread.
class TrackMixerModule : public TrackMixerModuleBase
{
public:
    using TrackMixerModuleBase::TrackMixerModuleBase;

    mirror::EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core

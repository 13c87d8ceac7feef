#pragma once

#include "kavel_core/ChannelTrackMixerModuleBase.h"

namespace kvl::core {

// The engine's side of a channel track's mixer: the node of a track mixer
// (TrackMixerModule::createEngineNode); its crossfade setting has no engine side. Model thread.
class ChannelTrackMixerModule : public ChannelTrackMixerModuleBase
{
public:
    using ChannelTrackMixerModuleBase::ChannelTrackMixerModuleBase;
};

} // namespace kvl::core

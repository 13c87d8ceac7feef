#pragma once

#include "kavel_core/DeviceChainMixerModuleBase.h"

namespace kvl::core {

class Track;

// The engine's side of a device chain's mixer: its node is a device chain mixer node with the three
// selectable sources. Once the node exists, a deferred binding ties the sends' mute to that of the enclosing
// track's mixer, when both have nodes by then. Model thread.
class DeviceChainMixerModule : public DeviceChainMixerModuleBase
{
public:
    using DeviceChainMixerModuleBase::DeviceChainMixerModuleBase;

    mirror::EngineObjectNode* createEngineNode() override;
    // Ties the node's sends to the mute of `track`'s mixer (of the track's node without a mixer
    // node); nothing unless this mixer and the track have nodes.
    void bindToTrack(Track* track);
};

} // namespace kvl::core

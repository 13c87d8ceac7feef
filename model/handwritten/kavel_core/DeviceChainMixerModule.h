#pragma once

#include "kavel_core/DeviceChainMixerModuleBase.h"

namespace kvl::core {

class Track;

// The engine's side of a device chain's mixer: its node is a device chain mixer node with the three
// selectable sources. Once the node exists, a deferred binding ties the sends' mute to that of the enclosing
// track's mixer, when both have nodes by then; moved with its device into another track, it is tied to
// that track's in the batch that moves it, and taken out of a track, to none, so that its node never
// reads the mute of a track that may go. Model thread.
class DeviceChainMixerModule : public DeviceChainMixerModuleBase
{
public:
    using DeviceChainMixerModuleBase::DeviceChainMixerModuleBase;

    mirror::EngineObjectNode* createEngineNode() override;
    // Ties the node's sends to the mute of `track`'s mixer (of the track's node without a mixer
    // node), or to none for a null track; nothing unless this mixer and the track have nodes.
    void bindToTrack(Track* track);

    // Into a track's tree: tied to the enclosing track. Out of one (not deleted): tied to none.
    void attachedToObserver(olvest::core::ModelObject* observer) override;
    void detachedFromObserver(olvest::core::ModelObject* observer, bool deleted) override;
};

} // namespace kvl::core

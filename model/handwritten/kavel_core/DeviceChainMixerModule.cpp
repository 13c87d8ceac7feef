#include "kavel_core/DeviceChainMixerModule.h"

#include "kavel_core/ChildNodes.h"
#include "kavel_core/EngineDeviceChainAudioSource.h"
#include "kavel_core/EngineDeviceChainAudioSourceWithCompensationDelay.h"
#include "kavel_core/SelectableAudioSource.h"
#include "kavel_core/Track.h"
#include "kavel_core/TrackMixerModule.h"

#include "engine/mirror/chains/DeviceChainMixerModuleNode.h"
#include "engine/mirror/routing/SourceBusNodes.h"
#include "olvest/core/managers/ObjectManager.h"
#include "olvest/core/managers/Runnable.h"

#include "base/core/SmartPtr.h"

#include <memory>

namespace kvl::core {

namespace {

// Ties a device chain mixer's sends to the mute of the track that encloses it, once the change
// batch that made the mixer's node is done (the track's mixer may get its node later in it).
class BindToTrackRunnable final : public olvest::core::Runnable
{
public:
    BindToTrackRunnable(DeviceChainMixerModule* mixer, Track* track) : mixer_(mixer), track_(track) {}

    void run() override { mixer_->bindToTrack(track_.get()); }

private:
    base::core::SmartPtr<DeviceChainMixerModule> mixer_;
    base::core::SmartPtr<Track> track_;
};

Track* enclosingTrack(const olvest::core::ModelObject& object)
{
    for (olvest::core::ModelObject* parent = object.getParent(); parent; parent = parent->getParent())
        if (auto* track = dynamic_cast<Track*>(parent))
            return track;
    return nullptr;
}

} // namespace

mirror::EngineObjectNode* DeviceChainMixerModule::createEngineNode()
{
    auto* node = new mirror::DeviceChainMixerModuleNode(
        this, mixerSetup(), nodeOf<mirror::SelectableAudioSourceNode>(getPreFaderAudioOutputSource()),
        nodeOf<mirror::SelectableAudioSourceNode>(getPostFaderAudioOutputSource()),
        nodeOf<mirror::SelectableAudioSourceNode>(getPostFaderAudioOutputSourceWithCompensationDelay()));
    createSendNodes(*node);
    if (olvest::core::ObjectManager* manager = olvest::core::ObjectManager::forObject(this))
        manager->deferCallback(std::make_unique<BindToTrackRunnable>(this, enclosingTrack(*this)));
    return node;
}

void DeviceChainMixerModule::bindToTrack(Track* track)
{
    if (!engineNodeIfCreated() || (track && !track->engineNodeIfCreated()))
        return;
    TrackMixerModule* trackMixer = track ? track->getMixer() : nullptr;
    mirror::EngineObjectNode* source = trackMixer && trackMixer->engineNodeIfCreated()
                                           ? trackMixer->engineNodeIfCreated()
                                       : track ? track->engineNodeIfCreated()
                                               : nullptr;
    if (postsToNode(*this)) {
        line::device_chain_mixer_module::postTrackMute(*this, source);
        return;
    }
    // No engine runs the document yet: the node is not reachable and takes it directly.
    if (auto* node = dynamic_cast<mirror::DeviceChainMixerModuleNode*>(engineNodeIfCreated()))
        node->bindToTrackNode(source);
}

void DeviceChainMixerModule::attachedToObserver(olvest::core::ModelObject* observer)
{
    DeviceChainMixerModuleBase::attachedToObserver(observer);
    // The nearest track, whichever observer speaks: a track in a group hears its group's too.
    if (dynamic_cast<Track*>(observer))
        bindToTrack(enclosingTrack(*this));
}

void DeviceChainMixerModule::detachedFromObserver(olvest::core::ModelObject* observer, bool deleted)
{
    DeviceChainMixerModuleBase::detachedFromObserver(observer, deleted);
    if (!deleted && dynamic_cast<Track*>(observer))
        bindToTrack(nullptr);
}

} // namespace kvl::core

// The nodes of a track's signal path as the model builds them: device chains, mixer modules,
// sends, permanent automation lanes, MIDI parameter containers and preview note players. Model
// thread.

#include "kavel_core/ArrangementAutomationTimeline.h"
#include "kavel_core/ChannelTrackMixerModule.h"
#include "kavel_core/ChildNodes.h"
#include "kavel_core/CrossfadeModeValueAtom.h"
#include "kavel_core/Device.h"
#include "kavel_core/DeviceChain.h"
#include "kavel_core/DeviceChainMeter.h"
#include "kavel_core/DeviceChainMixerModule.h"
#include "kavel_core/EngineDeviceChainAudioSource.h"
#include "kavel_core/EngineDeviceChainAudioSourceWithCompensationDelay.h"
#include "kavel_core/MidiParameterContainer.h"
#include "kavel_core/MidiPassthroughValueAtom.h"
#include "kavel_core/MuteValueAtom.h"
#include "kavel_core/PanValueAtom.h"
#include "kavel_core/PermanentAutomationLane.h"
#include "kavel_core/PreviewNotePlayer.h"
#include "kavel_core/SelectableAudioSource.h"
#include "kavel_core/SendAudioSource.h"
#include "kavel_core/SendModule.h"
#include "kavel_core/SendValueAtom.h"
#include "kavel_core/Track.h"
#include "kavel_core/TrackMixerModule.h"
#include "kavel_core/ValueAtom.h"
#include "kavel_core/VolumeValueAtom.h"
#include "kavel_core/VuMeterAtom.h"

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/EngineContext.h"
#include "engine/mirror/EngineMessages.h"
#include "engine/mirror/chains/ChainMixerMessages.h"
#include "engine/mirror/chains/DeviceChainMixerModuleNode.h"
#include "engine/mirror/chains/DeviceChainNode.h"
#include "engine/mirror/chains/SendModuleNode.h"
#include "engine/mirror/chains/TrackPartNodes.h"
#include "engine/mirror/parameters/MidiPassthroughValueAtomNode.h"
#include "engine/mirror/parameters/ValueAtomNode.h"
#include "engine/mirror/routing/SourceBusNodes.h"
#include "olvest/core/managers/ObjectManager.h"
#include "olvest/core/managers/Runnable.h"

#include "base/core/SmartPtr.h"

#include <memory>

namespace kvl::core {

namespace {

// Gathers what track mixers and device chain mixers have in common. The nodes of the volume, pan,
// mute and meter are fetched here, before the mixer's own node exists, because its constructor
// takes them.
MixerSetup mixerSetupOf(MixerModule& mixer)
{
    MixerSetup setup;
    setup.format = formatOf(mixer);
    setup.volume = nodeOf<ComponentNode>(mixer.getVolume());
    setup.pan = nodeOf<ComponentNode>(mixer.getPan());
    setup.mute = nodeOf<ComponentNode>(mixer.getMute());
    setup.meter = nodeOf<ComponentNode>(mixer.getVuMeter());
    setup.solo = mixer.getSolo();
    setup.mutedBySoloInPlace = mixer.getMutedBySoloInPlace();
    setup.outputAlignmentDelay = mixer.getOutputAlignmentCompensationDelay();
    setup.ownsParts = true;
    return setup;
}

// The mixer's send nodes, in order, into its node's send list (while the node is unreachable).
void createSendNodes(MixerModule& mixer, MixerModuleNode& node)
{
    // The callback gives the send at each index. prepare() follows once the list is complete.
    createChildNodesFrom(node, messages::childrenRelation, mixer.sendsCount(),
                         [&mixer](std::int32_t i) { return mixer.sendAt(i); });
    node.prepare();
}

// Ties a device chain mixer's sends to the mute of the track that encloses it, once the change
// batch that made the mixer's node is done (the track's mixer may get its node later in it).
class BindToTrackRunnable final : public olvest::core::Runnable
{
public:
    // The track may be null when no track encloses the mixer; bindToTrack() then does nothing.
    BindToTrackRunnable(DeviceChainMixerModule* mixer, Track* track) : mixer_(mixer), track_(track) {}

    void run() override { mixer_->bindToTrack(track_.get()); }

private:
    // The callback runs after createEngineNode() has returned, so both objects are held through
    // smart pointers until then.
    base::core::SmartPtr<DeviceChainMixerModule> mixer_;
    base::core::SmartPtr<Track> track_;
};

// Climbs from the object's parent and stops at the nearest track, so an object nested several
// levels deep still finds the one around it. The object itself is not considered, and the result
// is null when no ancestor is a track.
Track* enclosingTrack(const olvest::core::ModelObject& object)
{
    for (olvest::core::ModelObject* parent = object.getParent(); parent; parent = parent->getParent())
        if (auto* track = dynamic_cast<Track*>(parent))
            return track;
    return nullptr;
}

} // namespace

// Collects the nodes of the chain's fixed parts first, since the constructor takes them in the
// setup, and adds the playback devices as children afterwards, in their model order.
EngineObjectNode* DeviceChain::createEngineNode()
{
    DeviceChainSetup setup;
    setup.format = formatOf(*this);
    setup.inputMeter = nodeOf<ComponentNode>(getInputMeter());
    setup.previewNotes = nodeOf<ComponentNode>(getPreviewNotePlayer());
    setup.preFx = nodeOf<SelectableAudioSourceNode>(getPreFxAudioOutputSource());
    setup.observeInputEvents = getObserveInputEvents();
    setup.positionOfFirstInstrument = getPositionOfFirstInstrument();
    setup.ownsParts = true;
    // The queue comes from the engine context; without a context the setup keeps its default.
    if (const EngineContext* context = engineContext())
        setup.queue = context->queue();
    setup.actionTarget = this;
    auto* node = new DeviceChainNode(this, setup);
    createChildNodesFrom(*node, messages::childrenRelation, playbackDevicesCount(),
                         [this](std::int32_t i) { return playbackDeviceAt(i); });
    return node;
}

EngineObjectNode* TrackMixerModule::createEngineNode()
{
    MixerSetup setup = mixerSetupOf(*this);
    setup.ownsParts = true;
    // Besides the common setup, a track mixer's node takes the node of its crossfade mode.
    auto* node = new TrackMixerModuleNode(this, setup, nodeOf<ComponentNode>(getCrossfadeMode()));
    createSendNodes(*this, *node);
    return node;
}

EngineObjectNode* DeviceChainMixerModule::createEngineNode()
{
    // The three extra nodes are the audio taps before the fader, after it, and after it with the
    // compensation delay.
    auto* node = new DeviceChainMixerModuleNode(
        this, mixerSetupOf(*this), nodeOf<SelectableAudioSourceNode>(getPreFaderAudioOutputSource()),
        nodeOf<SelectableAudioSourceNode>(getPostFaderAudioOutputSource()),
        nodeOf<SelectableAudioSourceNode>(getPostFaderAudioOutputSourceWithCompensationDelay()));
    createSendNodes(*this, *node);
    // The binding waits until the batch is done because bindToTrack() gives up when the track has
    // no node yet. The enclosing track is looked up now, not when the callback runs.
    if (olvest::core::ObjectManager* manager = olvest::core::ObjectManager::forObject(this))
        manager->deferCallback(std::make_unique<BindToTrackRunnable>(this, enclosingTrack(*this)));
    return node;
}

// Gives this mixer's node a reference to the node its sends take the track's mute from. It looks
// only at nodes that already exist and makes none, so a call that comes before both this mixer and
// the track have theirs has no effect.
void DeviceChainMixerModule::bindToTrack(Track* track)
{
    if (!track || !engineNodeIfCreated() || !track->engineNodeIfCreated())
        return;
    TrackMixerModule* trackMixer = track->getMixer();
    // The track mixer's node is preferred; the track's own node stands in when there is no mixer
    // or the mixer has no node.
    EngineObjectNode* source = trackMixer && trackMixer->engineNodeIfCreated()
                                   ? trackMixer->engineNodeIfCreated()
                                   : track->engineNodeIfCreated();
    auto* arguments = engine::Arguments::withNodeRef(source);
    if (postsToNode(*this)) {
        // Posting hands the arguments over, so this path must return before the delete below. On
        // the direct path they are still owned here and are deleted after use.
        postAttributeChange(messages::device_chain_mixer_module::trackMute, arguments);
        return;
    }
    // No engine runs the document yet: the node is not reachable and takes it directly.
    engineNodeIfCreated()->applyAttribute(messages::device_chain_mixer_module::trackMute, arguments);
    delete arguments;
}

// Takes the send amount's node and the output's node into the setup, together with the pre-fader
// result and the alignment delay, so that the send starts with its current routing.
EngineObjectNode* SendModule::createEngineNode()
{
    SendSetup setup;
    setup.format = formatOf(*this);
    setup.amount = nodeOf<ComponentNode>(getSendAmount());
    setup.output = nodeOf<SendAudioSourceNode>(getSendOutput());
    setup.preFader = getPreFaderResult();
    setup.outputAlignmentDelay = getOutputAlignmentCompensationDelay();
    setup.ownsParts = true;
    return new SendModuleNode(this, setup);
}

EngineObjectNode* PermanentAutomationLane::createEngineNode()
{
    // Either the timeline or the parameter may be missing, and the lane's node then gets null in
    // that place.
    ArrangementAutomationTimeline* timeline = getArrangementTrackAutomationTimeline();
    ValueAtom* atom = getValueAtom();
    // The parameter's node is made here when its owner has not made it yet.
    auto* parameter = atom ? dynamic_cast<ValueAtomNode*>(atom->getEngineNode()) : nullptr;
    // The automation chain is made by the parameter's node for this lane, so a lane whose atom has
    // no ValueAtomNode gets neither a parameter nor a chain.
    return new AutomationLaneNode(this, timeline ? timeline->getEngineNode() : nullptr, parameter,
                                  parameter ? parameter->createAutomationChain() : nullptr);
}

EngineObjectNode* MidiParameterContainer::createEngineNode()
{
    // Pitch bend and channel pressure go in through the constructor, while the controllers become
    // children in their model order.
    auto* node = new MidiParameterContainerNode(this, nodeOf<MidiPassthroughValueAtomNode>(getPitchBend()),
                                                nodeOf<MidiPassthroughValueAtomNode>(getChannelPressure()));
    node->ownParts();
    // Room is made before the controllers are added, for at least 128 of them: 20 controllers
    // reserve 128 places, 200 reserve 200.
    node->reserve(std::size_t(std::max(controllersCount(), 128)));
    createChildNodesFrom(*node, messages::childrenRelation, controllersCount(),
                         [this](std::int32_t i) { return controllerAt(i); });
    // Comes after the last controller, so that it works on the full list.
    node->prepare();
    return node;
}

EngineObjectNode* PreviewNotePlayer::createEngineNode()
{
    // The node takes nothing but its model object, so there is no setup to gather.
    return new PreviewNotePlayerNode(this);
}

} // namespace kvl::core

/*
 * Feeds a chain mixer's sends with a combined mute and forwards its selectable sources. The OR
 * takes the mixer's own mute on input 0 and the track's on input 1; muteSource hands out its
 * output. A track-mute message passes through applyAttribute, onTrackMute and bindToTrackNode to
 * bindToTrack, which relinks input 1.
 */
#include "engine/mirror/chains/DeviceChainMixerModuleNode.h"

#include "engine/mirror/chains/ChainRecords.h"
#include "engine/mirror/routing/SourceBusNodes.h"

namespace kvl::mirror {

using engine::PortKind;

DeviceChainMixerModuleNode::DeviceChainMixerModuleNode(core::EngineObject* object, const MixerSetup& setup,
                                                       SelectableAudioSourceNode* preFader,
                                                       SelectableAudioSourceNode* postFader,
                                                       SelectableAudioSourceNode* postFaderWithDelay)
    : MixerModuleNode(object, setup),
      or_(std::make_unique<engine::BoolOrProcessor>(chain_parts::recordOf<engine::BoolOrProcessor>(
          {PortKind::boolParameter, PortKind::boolParameter}, {PortKind::boolParameter}, setup.format))),
      preFaderSource_(preFader), postFaderSource_(postFader), postFaderSourceWithDelay_(postFaderWithDelay)
{
    syncParts();
    or_->connectInport(0, muteAtom_ ? muteAtom_->getOutport(0) : nullptr);
    or_->attach(this);
    if (postFader)
        postFader->setForwardedOutport(mute_.getOutport(0));
    if (postFaderWithDelay)
        postFaderWithDelay->setForwardedOutport(delay_.getOutport(0));
    // Virtual calls made during the base constructor cannot reach this override, so the pre-fader
    // source gets its first forwarding here.
    inputChanged();
}

// Defaulted here because the unique_ptr members need the complete SelectableAudioSourceNode, which
// the header only forward-declares.
DeviceChainMixerModuleNode::~DeviceChainMixerModuleNode() = default;

void DeviceChainMixerModuleNode::bindToTrack(const engine::Outport* trackMute)
{
    or_->connectInport(1, trackMute);
    or_->refreshProcessFunction(nullptr);
}

const engine::Outport* DeviceChainMixerModuleNode::trackMute() const noexcept
{
    return or_->getInport(1)->source();
}

void DeviceChainMixerModuleNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    if (!core::line::device_chain_mixer_module::dispatchMessage(*this, messageId, arguments))
        MixerModuleNode::applyAttribute(messageId, arguments);
}

void DeviceChainMixerModuleNode::bindToTrackNode(engine::EngineNode* node)
{
    const engine::Outport* mute = nullptr;
    // A null node fails both casts and leaves mute null, which unbinds. Excluding this mixer keeps
    // the OR's output from feeding its own input.
    if (auto* track = dynamic_cast<TrackMuteProvider*>(node))
        mute = track->trackMuteSource();
    else if (auto* mixer = dynamic_cast<MixerModuleNode*>(node); mixer && mixer != this)
        mute = mixer->muteSource();
    bindToTrack(mute);
}

const engine::Outport* DeviceChainMixerModuleNode::muteSource()
{
    return or_->getOutport(0);
}

bool DeviceChainMixerModuleNode::isMuted() const noexcept
{
    // Own mute off and an OR result of true from the track's mute still gives true.
    return MixerModuleNode::isMuted() || or_->result();
}

void DeviceChainMixerModuleNode::inputChanged()
{
    if (preFaderSource_)
        preFaderSource_->setForwardedOutport(preFader_);
}

} // namespace kvl::mirror

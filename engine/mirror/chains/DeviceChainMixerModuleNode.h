#pragma once

#include "engine/mirror/chains/MixerModuleNode.h"
#include "engine/mirror/messages/kavel_core/DeviceChainMixerModuleLine.h"

#include <memory>

namespace kvl::mirror {

class SelectableAudioSourceNode;

// What a device chain's mixer asks of the node of the track that encloses it: the outport whose
// value is the track mixer's mute as sends follow it (MixerModuleNode::muteSource), or null while
// the track has no mixer node. The track node implements it.
class TrackMuteProvider
{
public:
    virtual const engine::Outport* trackMuteSource() = 0;

protected:
    ~TrackMuteProvider() = default;
};

// The mixer of a device chain (a layer, a drum pad, a plug-in output): a mixer channel whose sends
// are muted by its own mute or its track's (a boolean OR), and which publishes three selectable
// sources: before the fader (its input), after the mute, and after the output alignment delay.
//
// Built on the model thread while unreachable; the rest on the audio thread.
class DeviceChainMixerModuleNode final : public MixerModuleNode,
                                         private core::line::device_chain_mixer_module::Messages
{
public:
    // The three sources (each its model object's node; any may be null), owned from here on.
    DeviceChainMixerModuleNode(core::EngineObject* object, const MixerSetup& setup,
                               SelectableAudioSourceNode* preFader, SelectableAudioSourceNode* postFader,
                               SelectableAudioSourceNode* postFaderWithDelay);
    ~DeviceChainMixerModuleNode() override;

    // The OR's second input: the track's mute (null: none).
    void bindToTrack(const engine::Outport* trackMute);
    const engine::Outport* trackMute() const noexcept;
    // The same from the node of the enclosing track (a TrackMuteProvider) or of its mixer; any
    // other node, or null, unbinds. The track-mute message, or the model thread while unreachable.
    void bindToTrackNode(engine::EngineNode* node);

    // The track-mute message (line::device_chain_mixer_module) binds the track; the mixer's
    // messages otherwise.
    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;
    const engine::Outport* muteSource() override;
    bool isMuted() const noexcept override;

protected:
    void inputChanged() override;
    engine::Processable* extraBool() override { return or_.get(); }

private:
    void onTrackMute(EngineObjectNode* source) override { bindToTrackNode(source); }

    std::unique_ptr<engine::BoolOrProcessor> or_;
    std::unique_ptr<SelectableAudioSourceNode> preFaderSource_;
    std::unique_ptr<SelectableAudioSourceNode> postFaderSource_;
    std::unique_ptr<SelectableAudioSourceNode> postFaderSourceWithDelay_;
};

} // namespace kvl::mirror

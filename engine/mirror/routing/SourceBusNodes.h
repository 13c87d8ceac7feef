#pragma once

#include "engine/mirror/messages/kavel_core/SelectableAudioSourceLine.h"
#include "engine/mirror/messages/kavel_core/SelectableNoteSourceLine.h"
#include "engine/mirror/routing/AudioSourceNode.h"
#include "engine/mirror/routing/NodeList.h"
#include "engine/mirror/routing/NoteSourceNode.h"

#include <array>
#include <cstdint>

namespace kvl::mirror {

class EngineDeviceMidiNoteDestinationNode;

// A node whose mute a send's audio source follows (a track mixer's): true while the mute is on.
// Audio thread.
class MuteState
{
public:
    virtual bool isMuted() const noexcept = 0;

protected:
    ~MuteState() = default;
};

// The node of a selectable audio source (a track's or a device's output that selectors and
// destinations pick): it offers the outport its owner forwards to it, and keeps the absolute delay
// for recording compensation that its object posts. Audio thread, apart from construction.
class SelectableAudioSourceNode : public AudioSourceNode,
                                  private core::line::selectable_audio_source::Messages
{
public:
    SelectableAudioSourceNode(core::EngineObject* object, std::int32_t delay) noexcept
        : AudioSourceNode(object), delay_(delay)
    {
    }

    const engine::Outport* audioOutport() noexcept override { return forwarded_; }
    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;

    // The outport this source stands for (null: none); set by the node that owns the source.
    void setForwardedOutport(const engine::Outport* outport) noexcept { forwarded_ = outport; }
    std::int32_t recordingCompensationDelay() const noexcept { return delay_; }
    // The absolute delay its object posted, whatever the device.
    std::int32_t recordingCompensationDelay(const RecordingLatency&, std::int32_t,
                                            std::int32_t) const noexcept override
    {
        return delay_;
    }

private:
    void onRecordingCompensationDelay(std::int32_t frames) override { delay_ = frames; }

    const engine::Outport* forwarded_ = nullptr;
    std::int32_t delay_;
};

// The node of a selectable note source: the note outport its owner forwards to it, and the MIDI
// channel its object posts (message 0, int32). While it feeds a device's MIDI destination, a change
// of channel adds the old and the new channel to that destination's set. Audio thread, apart from
// construction.
class SelectableNoteSourceNode : public NoteSourceNode, private core::line::selectable_note_source::Messages
{
public:
    SelectableNoteSourceNode(core::EngineObject* object, std::int32_t channel) noexcept;

    bool isExternalInput() const noexcept override { return false; }
    std::int32_t recordingCompensationDelay(std::int32_t) const noexcept override { return 0; }
    const engine::Outport* noteOutport() noexcept override { return forwarded_; }
    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;

    void setForwardedOutport(const engine::Outport* outport) noexcept { forwarded_ = outport; }
    std::int32_t midiChannel() const noexcept { return channel_; }
    void setMidiChannel(std::int32_t channel) noexcept;
    void setDestination(EngineDeviceMidiNoteDestinationNode* destination) noexcept
    {
        destination_ = destination;
    }
    EngineDeviceMidiNoteDestinationNode* destination() const noexcept { return destination_; }

private:
    void onMidiChannel(std::int64_t channel) override;

    const engine::Outport* forwarded_ = nullptr;
    std::int32_t channel_;
    EngineDeviceMidiNoteDestinationNode* destination_ = nullptr;
};

// The node of a send's audio source: the forwarded outport of the send, silent while the mute of
// any listed track mixer is on. The mixers' nodes belong to their tracks; this list only points at
// them, in the model's order. Audio thread, apart from construction.
class SendAudioSourceNode : public AudioSourceNode
{
public:
    // Mixers one send mutes from; an insert past them is dropped and counted.
    static constexpr std::size_t maxMixers = 64;

    using AudioSourceNode::AudioSourceNode;

    const engine::Outport* audioOutport() noexcept override { return forwarded_; }
    const engine::AudioBuffer* audioBuffer() noexcept override;
    void childInserted(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    void childRemoved(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    void relationCleared(std::int32_t relation) override;

    void setForwardedOutport(const engine::Outport* outport) noexcept { forwarded_ = outport; }
    std::size_t mixerCount() const noexcept { return std::size_t(mixers_.size()); }
    EngineObjectNode* mixerAt(std::size_t i) const noexcept { return mixers_[std::int32_t(i)].node; }
    std::int64_t droppedMixers() const noexcept { return mixers_.dropped(); }

private:
    struct Mixer
    {
        EngineObjectNode* node;
        const MuteState* mute; // null for a node that has no mute
    };

    const engine::Outport* forwarded_ = nullptr;
    NodeList<Mixer, maxMixers> mixers_;
};

} // namespace kvl::mirror

#pragma once

#include "engine/core/port/AudioOutport.h"
#include "engine/mirror/ComponentNode.h"
#include "engine/mirror/messages/kavel_core/DestinationIoBusLine.h"
#include "engine/mirror/messages/kavel_core/EngineHardwareAudioDestinationLine.h"
#include "engine/mirror/routing/NodeList.h"

#include <array>
#include <cstdint>
#include <span>

namespace engine {
struct BlockContext;
}

namespace kvl::mirror {

class AudioSourceNode;

// An audio destination bus: it mixes its sources into its own buffer once per slice (mixDown).
// A one-channel destination takes a multi-channel source as the mean of its first two channels; a
// two-channel one adds its sources with the buffer kernels; without sources the buffer is the
// constant zero. Only mono and stereo buses exist: a node made for another bus type reports it once
// and stays silent.
//
// Its sources follow the model's "sources" list (inserted: index and the source's node; removed:
// index and the node; cleared). The hardware destinations also take the channel routing and
// whether cue and preview are mixed in. Model thread
// before the node is reachable, audio thread afterwards.
class AudioDestinationNode : public ComponentNode,
                             private core::line::destination_io_bus::Messages,
                             private core::line::engine_hardware_audio_destination::Messages
{
public:
    static constexpr std::int32_t maxSources = 64;
    static constexpr std::int32_t maxRoutedChannels = 8;

    // channels: 1 for a mono bus, 2 for a stereo one; anything else makes a silent destination.
    AudioDestinationNode(core::EngineObject* object, std::int32_t frames, std::int32_t channels);

    const engine::Outport* getOutport(std::int32_t port) override { return port == 0 ? &output_ : nullptr; }
    std::int32_t outportCount() override { return 1; }
    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;

    // The sum of the sources' buffers for the slice; the constant zero without sources.
    virtual void mixDown(const engine::BlockContext& context);
    // mixDown, for the holder that runs the destination as its child (a track its input
    // summation point); the document root mixes its output destinations itself.
    engine::ProcessFunction getProcessFunction() override
    {
        return engine::ProcessFunction::of<&AudioDestinationNode::mixDown>(this);
    }

    // Whether anything is routed here: a destination without sources has no output.
    bool hasOutput() const noexcept { return sources_.size() > 0; }
    const engine::AudioBuffer* outputBuffer() const noexcept { return output_.buffer(); }
    bool isInUse() const noexcept { return inUse_; }
    bool usedForCueAndPreview() const noexcept { return cueAndPreview_; }
    std::span<const std::int32_t> channelRouting() const noexcept
    {
        return {routing_.data(), std::size_t(routedChannels_)};
    }
    std::int32_t sourceCount() const noexcept { return sources_.size(); }
    // The node listed at `index` (null for a plain outport).
    EngineObjectNode* sourceAt(std::int32_t index) const noexcept { return sources_[index].node; }
    // Sources refused because the list was full, since construction.
    std::int64_t droppedSources() const noexcept { return sources_.dropped(); }

    // A source node at `index` (clamped into the list); false when the list is full.
    bool insertSource(std::int32_t index, EngineObjectNode* source) noexcept;
    void removeSource(std::int32_t index, EngineObjectNode* source) noexcept;
    void clearSources() noexcept;
    // A plain outport as a source, appended. Model thread, before the node is reachable.
    bool addSource(const engine::Outport* source) noexcept;
    void setInUse(bool inUse) noexcept { inUse_ = inUse; }
    void setUsedForCueAndPreview(bool on) noexcept { cueAndPreview_ = on; }
    // Device output channel of each buffer channel; the first maxRoutedChannels are used.
    void setChannelRouting(std::span<const std::int32_t> channels) noexcept;

private:
    void onSourceInserted(std::int32_t index, EngineObjectNode* source) override
    {
        if (source)
            insertSource(index, source);
    }
    void onSourceRemoved(std::int32_t index, EngineObjectNode* source) override
    {
        removeSource(index, source);
    }
    void onSourcesCleared() override { clearSources(); }
    void onChannelRouting(core::line::Block& routing) override;
    void onShouldBeUsedForCueAndPreview(bool on) override { cueAndPreview_ = on; }

    struct Source
    {
        EngineObjectNode* node;
        AudioSourceNode* audio;      // the node as an audio source bus, when it is one
        const engine::Outport* port; // a plain outport, for sources that are no node
    };

    const engine::AudioBuffer* sourceBuffer(const Source& source) const noexcept;

    engine::AudioOutport output_;
    NodeList<Source, maxSources> sources_;
    std::array<std::int32_t, maxRoutedChannels> routing_{0, 1};
    std::int32_t routedChannels_ = 2;
    bool inUse_ = true;
    bool cueAndPreview_ = false;
    bool supported_;
};

// A destination on the audio device's outputs.
class EngineHardwareAudioDestinationNode : public AudioDestinationNode
{
public:
    using AudioDestinationNode::AudioDestinationNode;
};

// The preview or the cue destination of the document.
class MonitoringAudioDestinationNode : public AudioDestinationNode
{
public:
    using AudioDestinationNode::AudioDestinationNode;
};

// A track's audio input.
class TrackAudioDestinationNode : public AudioDestinationNode
{
public:
    using AudioDestinationNode::AudioDestinationNode;
};

// The monitoring router's own input.
class MonitoringRouterAudioDestinationNode : public AudioDestinationNode
{
public:
    using AudioDestinationNode::AudioDestinationNode;
};

} // namespace kvl::mirror

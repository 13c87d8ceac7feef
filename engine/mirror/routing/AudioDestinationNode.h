#pragma once

#include "engine/core/port/AudioOutport.h"
#include "engine/mirror/ComponentNode.h"

#include <array>
#include <cstdint>
#include <span>

namespace engine {
struct BlockContext;
}

namespace kvl::core {

// An audio destination that the document root mixes once per slice: the engine's hardware
// destinations, and the preview and cue destinations. It sums its sources into its own output
// buffer and tells the root where the buffer goes on the device (the channel routing), whether it
// is in use, and whether the cue and the preview are to be mixed into it.
//
// Sources and settings are given on the model thread before the node is reachable (routing's
// sources and their changes come with the routing's own work); mixDown runs on the audio thread.
class AudioDestinationNode : public ComponentNode
{
public:
    static constexpr std::int32_t maxSources = 32;
    static constexpr std::int32_t maxRoutedChannels = 4;

    AudioDestinationNode(EngineObject* object, std::int32_t frames, std::int32_t channels);

    engine::Outport* getOutport(std::int32_t port) override { return port == 0 ? &output_ : nullptr; }
    std::int32_t outportCount() override { return 1; }

    // The sum of the sources' buffers for the slice; the constant zero without sources.
    virtual void mixDown(const engine::BlockContext& context);

    // Whether anything is routed here: a destination without sources has no output.
    bool hasOutput() const noexcept { return sourceCount_ > 0; }
    engine::AudioBuffer* outputBuffer() const noexcept { return output_.buffer(); }
    bool isInUse() const noexcept { return inUse_; }
    bool usedForCueAndPreview() const noexcept { return cueAndPreview_; }
    std::span<const std::int32_t> channelRouting() const noexcept
    {
        return {routing_.data(), std::size_t(routedChannels_)};
    }

    // Model thread, before the node is reachable.
    bool addSource(engine::Outport* source) noexcept;
    void setInUse(bool inUse) noexcept { inUse_ = inUse; }
    void setUsedForCueAndPreview(bool on) noexcept { cueAndPreview_ = on; }
    // Device output channel of each buffer channel; at most maxRoutedChannels entries.
    void setChannelRouting(std::span<const std::int32_t> channels) noexcept;

private:
    engine::AudioOutport output_;
    std::array<engine::Outport*, maxSources> sources_{};
    std::int32_t sourceCount_ = 0;
    std::array<std::int32_t, maxRoutedChannels> routing_{0, 1, 2, 3};
    std::int32_t routedChannels_ = 2;
    bool inUse_ = true;
    bool cueAndPreview_ = false;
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

} // namespace kvl::core

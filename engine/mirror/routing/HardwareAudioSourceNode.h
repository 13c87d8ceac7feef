#pragma once

#include "engine/core/port/AudioOutport.h"
#include "engine/mirror/ComponentNode.h"
#include "engine/mirror/messages/kavel_core/EngineHardwareAudioSourceLine.h"
#include "engine/mirror/routing/AudioSourceNode.h"

#include <array>
#include <cstdint>
#include <span>

namespace engine {
struct BlockContext;
class IoDevice;
} // namespace engine

namespace kvl::mirror {

// An input of the audio device as the document sees it: once per slice (not while rendering
// offline) the document root has it read its device channels into its two-channel buffer. A mono
// bus (or a stereo bus routed to one channel) reads its first routed channel into both channels,
// a stereo bus its first two. Without a
// channel routing the buffer is the constant zero; a bus of another type leaves the buffer silent.
// Audio thread, apart from construction.
class HardwareAudioSourceNode : public AudioSourceNode,
                                private core::line::engine_hardware_audio_source::Messages
{
public:
    static constexpr std::int32_t maxRoutedChannels = 8;
    // Bus types, as the model's ordinals.
    static constexpr std::int32_t monoBus = 0;
    static constexpr std::int32_t stereoBus = 1;

    HardwareAudioSourceNode(core::EngineObject* object, std::int32_t frames,
                            std::int32_t busType = stereoBus);

    bool isExternalInput() const noexcept override { return true; }
    const engine::Outport* audioOutport() noexcept override { return &output_; }
    // The channel routing: device channel per buffer channel.
    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;

    virtual void readInput(engine::IoDevice& device, const engine::BlockContext& context);

    // 0 unless compensating with a device and a routed channel c0. Else `base` plus c0's input
    // latency, and for a channel fed by hardware (isInputPhysical) also `extra` plus the output
    // latency: what the device adds before the recording hears it.
    std::int32_t recordingCompensationDelay(const RecordingLatency& latency, std::int32_t extra,
                                            std::int32_t base) const noexcept override;

    // Device input channels, one per routing byte; the first maxRoutedChannels are used. Model
    // thread before the node is reachable, or the audio thread through applyAttribute.
    void setChannelRouting(std::span<const std::int8_t> routing) noexcept;
    bool hasRouting() const noexcept { return routed_ > 0; }
    std::int32_t busType() const noexcept { return busType_; }

private:
    void onChannelRouting(core::line::Block& routing) override
    {
        setChannelRouting(routing.as<std::int8_t>());
    }

    engine::AudioOutport output_;
    std::array<std::int32_t, maxRoutedChannels> routing_{};
    std::int32_t routed_ = 0;
    std::int32_t busType_;
};

} // namespace kvl::mirror

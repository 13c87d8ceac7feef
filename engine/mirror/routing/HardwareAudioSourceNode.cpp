/*
 * Fills a two-channel buffer from the audio device once per readInput call, using the channels
 * last set by setChannelRouting. The same routing decides the latency figure for recordings: its
 * first channel is the one asked about. Without a routing the buffer is constant zero and the
 * compensation is 0.
 */
#include "engine/mirror/routing/HardwareAudioSourceNode.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/core/runtime/devices/IoDevice.h"

#include <algorithm>

namespace kvl::mirror {

HardwareAudioSourceNode::HardwareAudioSourceNode(core::EngineObject* object, std::int32_t frames,
                                                 std::int32_t busType)
    : AudioSourceNode(object), output_(frames, 2), busType_(busType)
{
}

void HardwareAudioSourceNode::setChannelRouting(std::span<const std::int8_t> routing) noexcept
{
    routed_ = std::int32_t(std::min<std::size_t>(routing.size(), maxRoutedChannels));
    routing_.fill(0);
    for (std::int32_t i = 0; i < routed_; ++i)
        routing_[std::size_t(i)] = routing[std::size_t(i)];
}

void HardwareAudioSourceNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    if (!core::line::engine_hardware_audio_source::dispatchMessage(*this, messageId, arguments))
        AudioSourceNode::applyAttribute(messageId, arguments);
}

void HardwareAudioSourceNode::readInput(engine::IoDevice& device, const engine::BlockContext& context)
{
    engine::AudioBuffer* buffer = output_.buffer();
    if (context.frames > buffer->frames)
        return;
    if (routed_ == 0 || (busType_ != monoBus && busType_ != stereoBus)) {
        std::fill_n(buffer->data(), engine::AudioBuffer::constantFloats, 0.0f);
        buffer->stride = 0;
        return;
    }
    // Restores the full stride, which a silent slice may have left at 0, before the device writes
    // frames.
    buffer->stride = buffer->channels;
    // A stereo bus routed to 4, 5 reads both; a mono bus with that routing reads 4 twice, as does
    // a stereo bus routed to 4 alone.
    const std::int32_t channels[2] = {routing_[0],
                                      busType_ == monoBus || routed_ < 2 ? routing_[0] : routing_[1]};
    device.readInputs(buffer, channels, 2, context.frames, context.offset);
}

std::int32_t HardwareAudioSourceNode::recordingCompensationDelay(const RecordingLatency& latency,
                                                                 std::int32_t extra,
                                                                 std::int32_t base) const noexcept
{
    if (!latency.compensate || !latency.device || routed_ == 0)
        return 0;
    const std::int32_t c0 = routing_[0];
    // With base 10, extra 20, input latency 128 and output latency 256, a physical input gives 414
    // frames and any other 138.
    std::int32_t frames = base + latency.device->inputLatency(c0);
    if (latency.device->isInputPhysical(c0))
        frames += extra + latency.device->outputLatency();
    return frames;
}

} // namespace kvl::mirror

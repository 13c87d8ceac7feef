#include "engine/mirror/routing/AudioDestinationNode.h"

#include "engine/core/dsp/AudiobufferOperations.h"
#include "engine/core/graph/BlockContext.h"

#include <algorithm>

namespace kvl::core {

AudioDestinationNode::AudioDestinationNode(EngineObject* object, std::int32_t frames, std::int32_t channels)
    : ComponentNode(object), output_(frames, channels)
{
}

bool AudioDestinationNode::addSource(engine::Outport* source) noexcept
{
    if (!source || sourceCount_ == maxSources)
        return false;
    sources_[std::size_t(sourceCount_++)] = source;
    return true;
}

void AudioDestinationNode::setChannelRouting(std::span<const std::int32_t> channels) noexcept
{
    routedChannels_ = std::int32_t(std::min<std::size_t>(channels.size(), maxRoutedChannels));
    std::copy_n(channels.begin(), routedChannels_, routing_.begin());
}

void AudioDestinationNode::mixDown(const engine::BlockContext& context)
{
    engine::AudioBuffer* out = output_.buffer();
    const auto frames = std::uint32_t(std::clamp(context.frames, 0, out->frames));
    bool first = true;
    for (std::int32_t i = 0; i < sourceCount_; ++i) {
        const engine::AudioBuffer* source = engine::resolvedAudioBuffer(sources_[std::size_t(i)]);
        if (!source || source->channels != out->channels)
            continue;
        if (first)
            engine::AudiobufferOperations::copy(out, source, frames);
        else
            engine::AudiobufferOperations::addInPlace(out, source, frames);
        first = false;
    }
    if (first) {
        std::fill_n(out->data(), engine::AudioBuffer::constantFloats, 0.0f);
        out->stride = 0;
    }
}

} // namespace kvl::core

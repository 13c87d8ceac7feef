#include "engine/mirror/routing/AudioDestinationNode.h"

#include "engine/core/dsp/AudiobufferOperations.h"
#include "engine/core/graph/Arguments.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/mirror/routing/AudioSourceNode.h"
#include "engine/mirror/routing/RoutingMessages.h"

#include <algorithm>
#include <cstdio>

namespace kvl::core {

namespace {

void makeSilent(engine::AudioBuffer* out) noexcept
{
    std::fill_n(out->data(), engine::AudioBuffer::constantFloats, 0.0f);
    out->stride = 0;
}

} // namespace

AudioDestinationNode::AudioDestinationNode(EngineObject* object, std::int32_t frames, std::int32_t channels)
    : ComponentNode(object), output_(frames, channels == 1 ? 1 : 2),
      supported_(channels == 1 || channels == 2)
{
    if (!supported_)
        std::fprintf(stderr, "Not implemented: audio destination of %d channels stays silent\n",
                     int(channels));
}

bool AudioDestinationNode::insertSource(std::int32_t index, EngineObjectNode* source) noexcept
{
    if (sourceCount_ == maxSources) {
        ++droppedSources_;
        return false;
    }
    const auto at = std::size_t(std::clamp(index, 0, sourceCount_));
    std::copy_backward(sources_.begin() + at, sources_.begin() + sourceCount_,
                       sources_.begin() + sourceCount_ + 1);
    sources_[at] = {source, dynamic_cast<AudioSourceNode*>(source), nullptr};
    ++sourceCount_;
    return true;
}

void AudioDestinationNode::removeSource(std::int32_t index, EngineObjectNode* source) noexcept
{
    if (sourceCount_ == 0)
        return;
    auto at = std::size_t(std::clamp(index, 0, sourceCount_ - 1));
    if (source && sources_[at].node != source) {
        const auto* found = std::find_if(sources_.begin(), sources_.begin() + sourceCount_,
                                         [source](const Source& s) { return s.node == source; });
        if (found == sources_.begin() + sourceCount_)
            return;
        at = std::size_t(found - sources_.begin());
    }
    std::copy(sources_.begin() + at + 1, sources_.begin() + sourceCount_, sources_.begin() + at);
    sources_[std::size_t(--sourceCount_)] = {};
}

void AudioDestinationNode::clearSources() noexcept
{
    std::fill_n(sources_.begin(), sourceCount_, Source{});
    sourceCount_ = 0;
}

bool AudioDestinationNode::addSource(engine::Outport* source) noexcept
{
    if (!source || sourceCount_ == maxSources)
        return false;
    sources_[std::size_t(sourceCount_++)] = {nullptr, nullptr, source};
    return true;
}

void AudioDestinationNode::setChannelRouting(std::span<const std::int32_t> channels) noexcept
{
    routedChannels_ = std::int32_t(std::min<std::size_t>(channels.size(), maxRoutedChannels));
    std::copy_n(channels.begin(), routedChannels_, routing_.begin());
}

void AudioDestinationNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    using Tag = engine::Arguments::Tag;
    if (!arguments)
        return;
    const bool indexAndNode =
        arguments->count() == 2 && arguments->tag(0) == Tag::int32 && arguments->tag(1) == Tag::nodeRef;
    switch (messageId) {
    case routing_messages::sourceInserted:
        if (indexAndNode && arguments->nodeRefAt(1))
            insertSource(arguments->int32At(0), static_cast<EngineObjectNode*>(arguments->nodeRefAt(1)));
        break;
    case routing_messages::sourceRemoved:
        if (indexAndNode)
            removeSource(arguments->int32At(0), static_cast<EngineObjectNode*>(arguments->nodeRefAt(1)));
        break;
    case routing_messages::sourcesCleared:
        clearSources();
        break;
    case routing_messages::destinationChannelRouting: {
        const std::span<const std::int8_t> bytes = routing_messages::channelRoutingOf(*arguments);
        std::array<std::int32_t, maxRoutedChannels> channels{};
        const std::size_t n = std::min<std::size_t>(bytes.size(), maxRoutedChannels);
        for (std::size_t i = 0; i < n; ++i)
            channels[i] = bytes[i];
        setChannelRouting({channels.data(), n});
        setInUse(n > 0);
        break;
    }
    case routing_messages::cueAndPreview:
        if (arguments->count() == 1 && arguments->tag(0) == Tag::boolean)
            cueAndPreview_ = arguments->boolAt(0);
        break;
    default:
        break;
    }
}

const engine::AudioBuffer* AudioDestinationNode::sourceBuffer(const Source& source) const noexcept
{
    if (source.audio)
        return source.audio->audioBuffer();
    if (source.port)
        return engine::resolvedAudioBuffer(source.port);
    return source.node ? engine::resolvedAudioBuffer(source.node->getOutport(0)) : nullptr;
}

void AudioDestinationNode::mixDown(const engine::BlockContext& context)
{
    namespace ops = engine::AudiobufferOperations;
    engine::AudioBuffer* out = output_.buffer();
    const auto frames = std::uint32_t(std::clamp(context.frames, 0, out->frames));
    if (!supported_ || sourceCount_ == 0) {
        makeSilent(out);
        return;
    }
    if (out->channels == 1) {
        // Mono: a one-channel source as it is, a wider one as the mean of its first two channels.
        float* o = out->data();
        bool first = true;
        for (std::int32_t s = 0; s < sourceCount_; ++s) {
            const engine::AudioBuffer* in = sourceBuffer(sources_[std::size_t(s)]);
            if (!in)
                continue;
            const float* d = in->data();
            const std::int32_t step = in->stride;
            const bool wide = in->channels > 1;
            for (std::uint32_t f = 0; f < frames; ++f) {
                const float* frame = d + std::size_t(step) * f;
                const float v = wide ? (frame[0] + frame[1]) * 0.5f : frame[0];
                o[f] = first ? v : o[f] + v;
            }
            first = false;
        }
        if (first)
            makeSilent(out);
        else
            out->stride = 1;
        return;
    }
    // Stereo: the buffer kernels, which keep an all-constant mix constant. They take inputs of the
    // output's layout only: a source of another width is left out.
    const auto sourceBuffer = [this](const Source& source) -> const engine::AudioBuffer* {
        const engine::AudioBuffer* in = this->sourceBuffer(source);
        return in && in->channels == 2 ? in : nullptr;
    };
    const engine::AudioBuffer* firstBuffer = nullptr;
    std::int32_t s = 0;
    for (; s < sourceCount_ && !firstBuffer; ++s)
        firstBuffer = sourceBuffer(sources_[std::size_t(s)]);
    if (!firstBuffer) {
        makeSilent(out);
        return;
    }
    const engine::AudioBuffer* second = nullptr;
    for (; s < sourceCount_ && !second; ++s)
        second = sourceBuffer(sources_[std::size_t(s)]);
    if (!second) {
        ops::copy(out, firstBuffer, frames);
        return;
    }
    ops::add(out, firstBuffer, second, frames);
    for (; s < sourceCount_; ++s) {
        if (const engine::AudioBuffer* in = sourceBuffer(sources_[std::size_t(s)]))
            ops::addInPlace(out, in, frames);
    }
}

} // namespace kvl::core

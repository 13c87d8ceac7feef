/*
 * Keeps a list of sources, changed by messages or direct calls, and sums their current buffers
 * into one mono or stereo output buffer on each mixDown. sourceBuffer turns a list entry into a
 * buffer, and entries that give null are skipped. The mix only reads those buffers, so the sources
 * must have run for the slice first. Besides samples, mixDown sets the output's stride: 0 for a
 * constant held in the leading floats, otherwise the channel count.
 */
#include "engine/mirror/routing/AudioDestinationNode.h"

#include "engine/core/dsp/AudiobufferOperations.h"
#include "engine/core/graph/Arguments.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/mirror/routing/AudioSourceNode.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>

namespace kvl::mirror {

namespace {

void makeSilent(engine::AudioBuffer* out) noexcept
{
    // At stride 0 every frame reads the same leading floats, so clearing just these silences the
    // whole block.
    std::fill_n(out->data(), engine::AudioBuffer::constantFloats, 0.0f);
    out->stride = 0;
}

} // namespace

// An unsupported channel count still gets a two-channel buffer, so readers of the outport find
// valid memory; supported_ keeps mixDown from ever mixing into it.
AudioDestinationNode::AudioDestinationNode(core::EngineObject* object, std::int32_t frames,
                                           std::int32_t channels)
    : ComponentNode(object), output_(frames, channels == 1 ? 1 : 2),
      supported_(channels == 1 || channels == 2)
{
    if (!supported_)
        std::fprintf(stderr, "Not implemented: audio destination of %d channels stays silent\n",
                     int(channels));
}

bool AudioDestinationNode::insertSource(std::int32_t index, EngineObjectNode* source) noexcept
{
    // The cast is done once here and its result stored, which spares the mix a cast per slice. It
    // is null for a node that is no audio source bus, and sourceBuffer then falls back to the
    // node's outport 0.
    if (!sources_.insert(index, {source, dynamic_cast<AudioSourceNode*>(source), nullptr}))
        return false;
    // An owner that stopped running while nothing came in runs again.
    if (engine::Processable* owner = parent())
        owner->refreshProcessFunction(this);
    return true;
}

void AudioDestinationNode::removeSource(std::int32_t index, EngineObjectNode* source) noexcept
{
    if (const std::int32_t at = sources_.find(index, source); at >= 0)
        sources_.eraseAt(at);
}

void AudioDestinationNode::clearSources() noexcept
{
    sources_.clear();
}

// Both node fields stay null, so sourceBuffer takes the port and sourceAt returns null for this
// entry. A null port is refused. Unlike insertSource, this does not refresh the parent's process
// function.
bool AudioDestinationNode::addSource(const engine::Outport* source) noexcept
{
    return source && sources_.insert(sources_.size(), {nullptr, nullptr, source});
}

void AudioDestinationNode::setChannelRouting(std::span<const std::int32_t> channels) noexcept
{
    // Given ten channels, the first eight are kept. After a shorter routing, old entries remain in
    // the array, but channelRouting() exposes only the first routedChannels_.
    routedChannels_ = std::int32_t(std::min<std::size_t>(channels.size(), maxRoutedChannels));
    std::copy_n(channels.begin(), routedChannels_, routing_.begin());
}

void AudioDestinationNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    // The two message sets are tried in turn and the base class gets what neither handled, so a
    // message is applied once.
    if (core::line::destination_io_bus::dispatchMessage(*this, messageId, arguments))
        return;
    if (!core::line::engine_hardware_audio_destination::dispatchMessage(*this, messageId, arguments))
        ComponentNode::applyAttribute(messageId, arguments);
}

// Each signed byte is widened to one channel number: bytes 2, 3 give channels 2 and 3 and mark the
// bus in use. An empty block clears the routing and marks it not in use.
void AudioDestinationNode::onChannelRouting(core::line::Block& routing)
{
    const std::span<const std::int8_t> bytes = routing.as<std::int8_t>();
    std::array<std::int32_t, maxRoutedChannels> channels{};
    const std::size_t n = std::min<std::size_t>(bytes.size(), maxRoutedChannels);
    for (std::size_t i = 0; i < n; ++i)
        channels[i] = bytes[i];
    setChannelRouting({channels.data(), n});
    setInUse(n > 0);
}

const engine::AudioBuffer* AudioDestinationNode::sourceBuffer(const Source& source) const noexcept
{
    // The stored audio source comes first, then a plain port, then the node's outport 0.
    if (source.audio)
        return source.audio->audioBuffer();
    if (source.port)
        return engine::resolvedAudioBuffer(source.port);
    return source.node ? engine::resolvedAudioBuffer(source.node->getOutport(0)) : nullptr;
}

namespace {

// out = the sum of the signals' first n floats, two signals a pass.
void addSignals(float* __restrict out, std::span<const float* const> signals, std::uint32_t n) noexcept
{
    // Needs at least one signal. The first pass assigns instead of adding, so old contents of out
    // do not matter. Five signals take three passes: 0 and 1, then 2 and 3, then 4 alone.
    const float* a = signals[0];
    if (signals.size() == 1) {
        std::copy_n(a, n, out);
        return;
    }
    const float* b = signals[1];
    for (std::uint32_t i = 0; i < n; ++i)
        out[i] = a[i] + b[i];
    std::size_t s = 2;
    for (; s + 1 < signals.size(); s += 2) {
        const float* c = signals[s];
        const float* d = signals[s + 1];
        for (std::uint32_t i = 0; i < n; ++i)
            out[i] += c[i] + d[i];
    }
    if (s < signals.size()) {
        const float* c = signals[s];
        for (std::uint32_t i = 0; i < n; ++i)
            out[i] += c[i];
    }
}

} // namespace

void AudioDestinationNode::mixDown(const engine::BlockContext& context)
{
    namespace ops = engine::AudiobufferOperations;
    engine::AudioBuffer* out = output_.buffer();
    // Clamping before the unsigned cast keeps a negative count from becoming huge, and the upper
    // bound keeps writes inside the output.
    const auto frames = std::uint32_t(std::clamp(context.frames, 0, out->frames));
    if (!supported_ || sources_.size() == 0) {
        makeSilent(out);
        return;
    }
    if (out->channels == 1) {
        // Mono: a one-channel source as it is, a wider one as the mean of its first two channels.
        float* o = out->data();
        // The first usable source overwrites the buffer and later ones add to it, so nothing of
        // the previous slice remains. A stereo frame of 0.2 and 0.6 contributes 0.4.
        bool first = true;
        for (std::int32_t s = 0; s < sources_.size(); ++s) {
            const engine::AudioBuffer* in = sourceBuffer(sources_[s]);
            if (!in)
                continue;
            const float* d = in->data();
            // A constant input has stride 0, so the loop rereads its first frame and needs no
            // special case.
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
    // The usual case, every source a stereo signal (no constant): one plain pass per pair of
    // sources, without the kernels' per-call checks.
    std::array<const float*, maxSources> signals;
    std::int32_t count = 0;
    // Cleared by the first stereo source that is constant or shorter than the slice. Nothing has
    // been written to the output by then, so the kernel path below can start over from the first
    // source.
    bool plain = true;
    for (std::int32_t i = 0; i < sources_.size() && plain; ++i) {
        const engine::AudioBuffer* in = sourceBuffer(sources_[i]);
        if (!in)
            continue;
        plain = in->stride == 2 && in->frames >= std::int32_t(frames);
        signals[std::size_t(count++)] = in->data();
    }
    if (plain && count > 0) {
        // Samples are interleaved, so 480 frames are 960 floats. The stride is set afterwards
        // because a silent slice may have left it at 0.
        addSignals(out->data(), std::span(signals.data(), std::size_t(count)), 2 * frames);
        out->stride = 2;
        return;
    }

    const engine::AudioBuffer* firstBuffer = nullptr;
    // s runs on through the three loops, so each source is visited once. With a skipped source
    // followed by A, B and C, the loops find A, then B, and the last one adds C in place.
    std::int32_t s = 0;
    for (; s < sources_.size() && !firstBuffer; ++s)
        firstBuffer = sourceBuffer(sources_[s]);
    if (!firstBuffer) {
        makeSilent(out);
        return;
    }
    const engine::AudioBuffer* second = nullptr;
    for (; s < sources_.size() && !second; ++s)
        second = sourceBuffer(sources_[s]);
    if (!second) {
        ops::copy(out, firstBuffer, frames);
        return;
    }
    ops::add(out, firstBuffer, second, frames);
    for (; s < sources_.size(); ++s) {
        if (const engine::AudioBuffer* in = sourceBuffer(sources_[s]))
            ops::addInPlace(out, in, frames);
    }
}

} // namespace kvl::mirror

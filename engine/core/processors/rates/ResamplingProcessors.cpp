/*
 * Moves events and audio between two rates one octave apart, slice by slice. A processor is built
 * from a creation record, connected to a source, and then run through the function it hands out,
 * which pulls the input buffer, handles the missing and constant cases first, and writes its own
 * output buffer. The polyphase pair also carries filter history from slice to slice, so its slices
 * have to be processed in order. Audio loops are instantiated per channel count, and frame counts
 * in the context refer to the fast side.
 */
#include "engine/core/processors/rates/ResamplingProcessors.h"

#include "engine/core/dsp/AudiobufferOperations.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/EventOutport.h"

#include <algorithm>
#include <cstring>

namespace engine {

// --- Events.

EventResamplerProcessor::EventResamplerProcessor(const ProcessorCreationRecord& record,
                                                 const ProcessorCreationParameters& parameters)
    : kind_(record.outputs.count > 0 ? record.outputs.kinds[0] : PortKind::none)
{
    createPorts(record, parameters);
}

ProcessFunction EventResamplerProcessor::getProcessFunction()
{
    return ProcessFunction::of<&EventResamplerProcessor::process>(this);
}

// Swaps in a new outport instead of growing the old one, so a pointer fetched from getOutport
// earlier no longer leads to this processor's output. Connect consumers after this call. A port
// that already has enough room is kept.
void EventResamplerProcessor::reserve(std::int32_t capacity)
{
    auto* port = outports_.empty() ? nullptr : static_cast<EventOutport*>(outports_[0].get());
    if (!port || !port->buffer() || port->buffer()->capacity() >= capacity)
        return;
    outports_[0].reset(new EventOutport(kind_, capacity));
}

std::int32_t EventResamplerProcessor::scaledTime(std::int32_t time, std::int32_t difference) noexcept
{
    // Both markers must be caught before shifting: doubling 0x80000000 in 32 bits would give 0, an
    // ordinary time at the slice start.
    if (time == 0x7FFFFFFF || time == std::int32_t(0x80000000u))
        return time;
    // The shift is done on the unsigned value because a signed left shift of a negative time was
    // undefined before C++20. Example: 300 with difference 2 becomes 1200.
    if (difference >= 0)
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(time) << difference);
    // A right shift rounds down, so 513 with difference −1 becomes 256.
    return time >> -difference;
}

void EventResamplerProcessor::process(const BlockContext&)
{
    if (outports_.empty() || inports_.empty())
        return;
    EventBufferBase& out = static_cast<EventOutport*>(outports_[0].get())->writableBuffer();
    // Cleared before the input is examined, so that an unconnected input or one with another event
    // size yields no events instead of those of the previous slice.
    out.clear();
    const EventBufferBase* in = resolvedEventBuffer(inports_[0] ? inports_[0]->source() : nullptr);
    if (!in || in->eventSize() != out.eventSize())
        return;
    const std::int32_t size = out.eventSize();
    // The part that fits is copied in one block; with 100 events and room for 60, the loop below
    // offers the remaining 40 one at a time so that the buffer can count them.
    const std::int32_t copied = std::min(in->count(), out.capacity());
    if (copied > 0)
        std::memcpy(out.data(), in->data(), std::size_t(copied) * std::size_t(size));
    out.truncate(copied);
    for (std::int32_t i = copied; i < in->count(); ++i)
        out.pushBytes(in->data() + std::size_t(i) * std::size_t(size)); // refused and counted
    // Only the copied events are rescaled. The time occupies the first four bytes of an event, and
    // memcpy moves it in and out of the raw bytes without relying on alignment.
    for (std::int32_t i = 0; i < copied; ++i) {
        std::byte* event = out.data() + std::size_t(i) * std::size_t(size);
        std::int32_t time;
        std::memcpy(&time, event, sizeof time);
        time = scaledTime(time, shiftDifference_);
        std::memcpy(event, &time, sizeof time);
    }
}

// --- Audio.

AudioResamplerBase::AudioResamplerBase(const ProcessorCreationRecord& record)
    : output_(record.format.blockSize << record.rateShift,
              record.outputs.count > 0 ? std::max(audioChannels(record.outputs.kinds[0]), 1) : 1)
{
}

namespace {

// The per-channel frame loops, for the output's channel count; the input is read at its stride
// and a narrower input repeats its first channel.
template <typename Body> void forChannels(std::int32_t channels, Body&& body)
{
    // The count is passed as a type, which lets the body use it as a compile-time constant. Counts
    // other than 1 and 2 take the four-channel loop.
    switch (channels) {
    case 1:
        body(std::integral_constant<std::int32_t, 1>{});
        break;
    case 2:
        body(std::integral_constant<std::int32_t, 2>{});
        break;
    default:
        body(std::integral_constant<std::int32_t, 4>{});
        break;
    }
}

inline std::int32_t inputChannel(const AudioBuffer& in, std::int32_t c) noexcept
{
    // A stereo input feeding four output channels is read as channels 0, 1, 0, 0.
    return c < in.channels ? c : 0;
}

} // namespace

ProcessFunction UpsamplingProcessor::getProcessFunction()
{
    return ProcessFunction::of<&UpsamplingProcessor::process>(this);
}

void UpsamplingProcessor::process(const BlockContext& context)
{
    const AudioBuffer* in = input();
    AudioBuffer& out = *output_.buffer();
    if (!in)
        return;
    if (in->isConstant()) {
        // The output lies on the fast side, so the constant covers all of the context's frames,
        // not half of them as in the downsamplers.
        AudiobufferOperations::copy(&out, in, std::uint32_t(context.frames));
        return;
    }
    const std::int32_t frames = context.frames / factor;
    forChannels(out.channels, [&](auto channels) {
        constexpr std::int32_t C = decltype(channels)::value;
        const float* x = in->data();
        float* o = out.data();
        // Input frame n lands in output frames 2n and 2n + 1: frame 3 fills frames 6 and 7.
        for (std::int32_t n = 0; n < frames; ++n)
            for (std::int32_t c = 0; c < C; ++c)
                o[2 * n * C + c] = o[(2 * n + 1) * C + c] = x[n * in->stride + inputChannel(*in, c)];
    });
    // The loop wrote interleaved frames, so the stride must equal the channel count. The constant
    // branch returns earlier and leaves the stride to the copy.
    out.stride = out.channels;
}

ProcessFunction DownsamplingProcessor::getProcessFunction()
{
    return ProcessFunction::of<&DownsamplingProcessor::process>(this);
}

void DownsamplingProcessor::process(const BlockContext& context)
{
    const AudioBuffer* in = input();
    AudioBuffer& out = *output_.buffer();
    if (!in)
        return;
    // Computed ahead of the constant branch because both paths produce the slow side's frame
    // count: 32 context frames give 16 output frames.
    const std::int32_t frames = context.frames / factor;
    if (in->isConstant()) {
        AudiobufferOperations::copy(&out, in, std::uint32_t(frames));
        return;
    }
    forChannels(out.channels, [&](auto channels) {
        constexpr std::int32_t C = decltype(channels)::value;
        const float* x = in->data();
        float* o = out.data();
        for (std::int32_t n = 0; n < frames; ++n)
            for (std::int32_t c = 0; c < C; ++c)
                o[n * C + c] = x[2 * n * in->stride + inputChannel(*in, c)];
    });
    out.stride = out.channels;
}

// --- Polyphase.

HalfratePolyphaseBaseProcessor::HalfratePolyphaseBaseProcessor(const ProcessorCreationRecord& record)
    : AudioResamplerBase(record)
{
    PolyphaseHalfbandFilter::configure(filter_, 4, false);
}

PolyphaseUpsamplingProcessor::PolyphaseUpsamplingProcessor(const ProcessorCreationRecord& record,
                                                           const ProcessorCreationParameters&)
    : HalfratePolyphaseBaseProcessor(record)
{
    // This runs after the base constructor and replaces the whole record. The stage counts passed
    // in these constructors are within the range configure accepts, so its result is not checked.
    PolyphaseHalfbandFilter::configure(filter_, 2, true);
}

PolyphaseDownsamplingProcessor::PolyphaseDownsamplingProcessor(const ProcessorCreationRecord& record,
                                                               const ProcessorCreationParameters&)
    : HalfratePolyphaseBaseProcessor(record)
{
    PolyphaseHalfbandFilter::configure(filter_, 4, true);
}

namespace {

// Picks the channel-specific instance once, when the function is fetched, so the slice itself has
// no channel switch. The returned function relies on the output keeping that channel count.
template <typename P> ProcessFunction polyphaseFunction(P* processor, std::int32_t channels)
{
    if (channels == 1)
        return ProcessFunction::of<&P::template process<1>>(processor);
    if (channels == 2)
        return ProcessFunction::of<&P::template process<2>>(processor);
    return ProcessFunction::of<&P::template process<4>>(processor);
}

} // namespace

ProcessFunction PolyphaseUpsamplingProcessor::getProcessFunction()
{
    return polyphaseFunction(this, output_.buffer()->channels);
}

ProcessFunction PolyphaseDownsamplingProcessor::getProcessFunction()
{
    return polyphaseFunction(this, output_.buffer()->channels);
}

template <std::int32_t Channels> void PolyphaseUpsamplingProcessor::process(const BlockContext& context)
{
    const AudioBuffer* in = input();
    AudioBuffer& out = *output_.buffer();
    if (!in)
        return;
    if (in->isConstant()) {
        AudiobufferOperations::copy(&out, in, std::uint32_t(context.frames));
        return;
    }
    const std::int32_t frames = context.frames / factor;
    const float* x = in->data();
    float* o = out.data();
    for (std::int32_t n = 0; n < frames; ++n) {
        float lanes[2 * Channels];
        // Both paths start from the same sample: a stereo frame (L, R) becomes {L, R, L, R}.
        for (std::int32_t c = 0; c < Channels; ++c)
            lanes[c] = lanes[Channels + c] = x[n * in->stride + inputChannel(*in, c)];
        filter_.run<Channels>(lanes);
        // No halving is needed here, unlike in the downsampler: each path alone has unity gain at
        // 0 Hz, and the two go to separate output frames instead of being summed.
        for (std::int32_t c = 0; c < Channels; ++c) {
            o[2 * n * Channels + c] = lanes[c];
            o[(2 * n + 1) * Channels + c] = lanes[Channels + c];
        }
    }
    out.stride = Channels;
}

template <std::int32_t Channels> void PolyphaseDownsamplingProcessor::process(const BlockContext& context)
{
    const AudioBuffer* in = input();
    AudioBuffer& out = *output_.buffer();
    if (!in)
        return;
    const std::int32_t frames = context.frames / factor;
    if (in->isConstant()) {
        AudiobufferOperations::copy(&out, in, std::uint32_t(frames));
        return;
    }
    // With no frames, the history update after the loop would index input frame −1.
    if (frames == 0)
        return;
    const float* x = in->data();
    const std::int32_t stride = in->stride;
    float* o = out.data();
    for (std::int32_t n = 0; n < frames; ++n) {
        float lanes[2 * Channels];
        for (std::int32_t c = 0; c < Channels; ++c) {
            const std::int32_t ic = inputChannel(*in, c);
            lanes[c] = x[2 * n * stride + ic];
            // Path B runs one fast frame behind path A. Output frame 0 therefore needs the last
            // input frame of the previous slice, while output frame 1 pairs input frames 2 and 1.
            lanes[Channels + c] = n == 0 ? filter_.previousInput[c] : x[(2 * n - 1) * stride + ic];
        }
        filter_.run<Channels>(lanes);
        for (std::int32_t c = 0; c < Channels; ++c)
            o[n * Channels + c] = 0.5f * (lanes[c] + lanes[Channels + c]);
    }
    // Saved after the loop, since frame 0 still needs the old value. For 16 output frames this
    // stores input frame 31, which the next slice reads as its frame −1.
    for (std::int32_t c = 0; c < Channels; ++c)
        filter_.previousInput[c] = x[(2 * frames - 1) * stride + inputChannel(*in, c)];
    out.stride = Channels;
}

} // namespace engine

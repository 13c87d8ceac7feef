#include "engine/core/processors/delay/DelayLine.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace engine {

namespace {

std::int32_t lineDelay(std::int32_t delay)
{
    return std::clamp(delay, 1, maxDelayFrames(maxDelaySampleRate));
}

} // namespace

DelayLine::DelayLine(std::int32_t delay, std::int32_t channels)
    : size_(static_cast<std::int32_t>(std::bit_ceil(static_cast<std::uint32_t>(lineDelay(delay))))),
      mask_(size_ - 1), delay_(lineDelay(delay)), channels_(std::max(channels, 1))
{
    const std::size_t floats = std::size_t(channels_) * std::size_t(size_);
    const std::size_t bytes = (floats * sizeof(float) + 31) & ~std::size_t(31);
    storage_.reset(static_cast<float*>(std::aligned_alloc(32, bytes)));
    if (!storage_)
        throw std::bad_alloc();
    std::memset(storage_.get(), 0, bytes);
}

void DelayLine::clear() noexcept
{
    std::memset(storage_.get(), 0, std::size_t(channels_) * std::size_t(size_) * sizeof(float));
    write_ = 0;
}

std::unique_ptr<DelayLine> makeDelayLine(std::int32_t delay, std::int32_t channels)
{
    if (delay > maxDelayFrames(maxDelaySampleRate))
        return nullptr;
    return std::make_unique<DelayLine>(delay, channels);
}

void DelayLine::processFrames(const AudioBuffer& input, AudioBuffer& output, std::int32_t frames) noexcept
{
    float* s = storage_.get();
    float* o = output.data();
    const float* x = input.data();
    const std::int32_t inStride = input.stride;
    const std::int32_t inChannels = input.channels;
    const std::int32_t channels = channels_;
    std::int32_t write = write_;
    output.stride = channels;
    for (std::int32_t i = 0; i < frames; ++i) {
        const std::int32_t read = ((write - delay_) & mask_) * channels;
        for (std::int32_t c = 0; c < channels; ++c) {
            o[i * channels + c] = s[read + c];
            s[write * channels + c] = x[i * inStride + (c < inChannels ? c : 0)];
        }
        write = (write + 1) & mask_;
    }
    write_ = write;
}

namespace {

// Short copies inline (a call costs more than the copy), long ones through the C library.
inline void copyFloats(float* __restrict to, const float* __restrict from, std::size_t count) noexcept
{
    if (count > 256) {
        std::memcpy(to, from, count * sizeof(float));
        return;
    }
    for (std::size_t i = 0; i < count; ++i)
        to[i] = from[i];
}

// Frames of one layout between the ring and a slice: `count` frames starting at ring frame
// `from`, in at most two pieces around the ring's end.
void copyOutOfRing(float* to, const float* ring, std::int32_t from, std::int32_t count, std::int32_t size,
                   std::int32_t channels) noexcept
{
    const std::int32_t first = std::min(count, size - from);
    copyFloats(to, ring + std::size_t(from) * channels, std::size_t(first) * channels);
    copyFloats(to + std::size_t(first) * channels, ring, std::size_t(count - first) * channels);
}

// `count` frames of the input (a signal from frame `from`, or a constant) to `to`.
void copyInput(float* to, const AudioBuffer& input, std::int32_t from, std::int32_t count,
               std::int32_t channels) noexcept
{
    if (input.stride != 0) {
        copyFloats(to, input.data() + std::size_t(from) * channels, std::size_t(count) * channels);
        return;
    }
    const float* frame = input.data();
    for (std::int32_t i = 0; i < count; ++i)
        for (std::int32_t c = 0; c < channels; ++c)
            to[i * channels + c] = frame[c];
}

} // namespace

// The frame loop's result by whole spans: the first min(n, delay) output frames come out of the
// ring, the rest are the slice's own input `delay` frames earlier, and the ring then takes the
// slice's last min(n, size) input frames.
void DelayLine::process(const AudioBuffer& input, AudioBuffer& output, std::int32_t frames) noexcept
{
    if (input.channels != channels_ || (input.stride != channels_ && input.stride != 0)) {
        processFrames(input, output, frames);
        return;
    }
    const std::int32_t channels = channels_;
    float* ring = storage_.get();
    float* o = output.data();
    output.stride = channels;
    const std::int32_t fromRing = std::min(frames, delay_);
    copyOutOfRing(o, ring, (write_ - delay_) & mask_, fromRing, size_, channels);
    if (frames > delay_)
        copyInput(o + std::size_t(delay_) * channels, input, 0, frames - delay_, channels);
    const std::int32_t kept = std::min(frames, size_);
    const std::int32_t at = (write_ + frames - kept) & mask_;
    const std::int32_t first = std::min(kept, size_ - at);
    copyInput(ring + std::size_t(at) * channels, input, frames - kept, first, channels);
    copyInput(ring, input, frames - kept + first, kept - first, channels);
    write_ = (write_ + frames) & mask_;
}

} // namespace engine

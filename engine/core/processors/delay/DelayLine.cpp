#include "engine/core/processors/delay/DelayLine.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace engine {

namespace {

constexpr std::int32_t spareFloats = 4;

} // namespace

DelayLine::DelayLine(std::int32_t delay, std::int32_t channels)
    : size_(static_cast<std::int32_t>(std::bit_ceil(static_cast<std::uint32_t>(std::max(delay, 1))))),
      mask_(size_ - 1), delay_(std::max(delay, 1)), channels_(std::max(channels, 1))
{
    const std::size_t floats = std::size_t(channels_) * std::size_t(size_) + spareFloats;
    const std::size_t bytes = (floats * sizeof(float) + 31) & ~std::size_t(31);
    storage_.reset(static_cast<float*>(std::aligned_alloc(32, bytes)));
    if (!storage_)
        throw std::bad_alloc();
    std::memset(storage_.get(), 0, bytes);
}

std::unique_ptr<DelayLine> makeDelayLine(std::int32_t delay, std::int32_t channels)
{
    return std::make_unique<DelayLine>(delay, channels);
}

void DelayLine::refreshMirror() noexcept
{
    float* s = storage_.get();
    std::memcpy(s + std::size_t(size_) * channels_, s, spareFloats * sizeof(float));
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
    refreshMirror();
}

// Groups of 16 bytes: 4 mono or 2 stereo frames per step. With a delay of at least 4 frames the
// frames a group reads were written before the group (or long ago), never by the group itself.
// A group that crosses the ring's end reads the mirror; one written across it lands partly in the
// spare floats, which then go to the ring's start, and every write that touches the ring's first
// four floats refreshes the mirror.
template <std::int32_t Channels, bool ConstantInput>
void DelayLine::processGroups(const float* x, float* o, std::int32_t frames) noexcept
{
    constexpr std::int32_t step = 4 / Channels;
    float* s = storage_.get();
    const std::int32_t ringFloats = size_ * Channels;
    const __m128 constant = _mm_loadu_ps(x);
    std::int32_t write = write_;
    for (std::int32_t i = 0; i < frames; i += step) {
        const std::int32_t read = ((write - delay_) & mask_) * Channels;
        _mm_storeu_ps(o + i * Channels, _mm_loadu_ps(s + read));
        const std::int32_t at = write * Channels;
        _mm_storeu_ps(s + at, ConstantInput ? constant : _mm_loadu_ps(x + i * Channels));
        const std::int32_t over = at + 4 - ringFloats;
        if (over > 0)
            std::memcpy(s, s + ringFloats, std::size_t(over) * sizeof(float));
        if (over > 0 || at < 4)
            std::memcpy(s + ringFloats, s, 4 * sizeof(float));
        write = (write + step) & mask_;
    }
    write_ = write;
}

void DelayLine::process(const AudioBuffer& input, AudioBuffer& output, std::int32_t frames) noexcept
{
    const bool sameLayout = input.channels == channels_ && (input.stride == channels_ || input.stride == 0);
    const bool groups = delay_ > 3 && sameLayout &&
                        ((channels_ == 2 && frames % 2 == 0) || (channels_ == 1 && frames % 4 == 0));
    if (!groups) {
        processFrames(input, output, frames);
        return;
    }
    output.stride = channels_;
    const bool constant = input.stride == 0;
    if (channels_ == 1) {
        if (constant)
            processGroups<1, true>(input.data(), output.data(), frames);
        else
            processGroups<1, false>(input.data(), output.data(), frames);
    } else if (constant) {
        processGroups<2, true>(input.data(), output.data(), frames);
    } else {
        processGroups<2, false>(input.data(), output.data(), frames);
    }
}

} // namespace engine

#include "engine/mirror/plugins/PluginOutputAudio.h"

#include "engine/core/dsp/AudiobufferOperations.h"

#include <algorithm>
#include <array>

namespace kvl::mirror::plugin_output {

namespace ops = engine::AudiobufferOperations;

namespace {

// Whether any of the first `frames` floats of the channels is NaN or infinite.
bool anyNonFinite(const float* const* channels, std::int32_t count, std::int32_t frames) noexcept
{
    for (std::int32_t c = 0; c < count; ++c) {
        float sum = 0;
        for (std::int32_t i = 0; i < frames; ++i)
            sum += channels[c][i] * 0.0f; // 0 × x is NaN exactly for a non-finite x
        if (sum != sum)
            return true;
    }
    return false;
}

} // namespace

void makeSilent(engine::AudioBuffer* buffer) noexcept
{
    std::fill_n(buffer->data(), engine::AudioBuffer::constantFloats, 0.0f);
    buffer->stride = 0;
}

bool takeOutputPair(engine::AudioBuffer* out, const float* left, const float* right, std::int32_t frames,
                    bool* notFinite) noexcept
{
    const std::array<const float*, 2> channels{left, right};
    // The interleave passes NaNs over in its peak, so they are looked for first (the clamp would
    // let them through too).
    if (anyNonFinite(channels.data(), left == right ? 1 : 2, frames)) {
        makeSilent(out);
        if (notFinite)
            *notFinite = true;
        return false;
    }
    const float peak = ops::interleaveWithPeak(out, channels.data(), std::uint32_t(frames));
    if (peak < silencePeak) {
        makeSilent(out);
        return false;
    }
    if (peak > clampPeak)
        ops::clampInPlace(out, -clampPeak, clampPeak, std::uint32_t(frames));
    return true;
}

} // namespace kvl::mirror::plugin_output

/*
 * Scales the difference between the two channels of each pair and leaves their average alone.
 * Silent and one-channel cases return early; the rest goes through a loop that reads the width
 * anew for each frame.
 */
#include "engine/core/processors/audio/StereoWidthAtomProcessor.h"

#include "engine/core/dsp/AudiobufferOperations.h"
#include "engine/core/graph/BlockContext.h"

namespace engine {

ProcessFunction StereoWidthAtomProcessor::getProcessFunction()
{
    if (output()->channels == 0)
        return {};
    return ProcessFunction::of<&StereoWidthAtomProcessor::process>(this);
}

void StereoWidthAtomProcessor::process(const BlockContext& context) noexcept
{
    AudioBuffer& out = *output();
    const AudioBuffer& in = *input(0);
    const AudioBuffer& width = *input(1);
    const auto frames = std::uint32_t(context.frames);
    // A constant input that is not zero still goes on, since the width may vary within the slice.
    if (in.isConstant()) {
        bool zero = true;
        for (std::int32_t c = 0; c < in.channels; ++c)
            zero = zero && in.data()[c] == 0;
        if (zero) {
            out.data()[0] = out.data()[1] = out.data()[2] = out.data()[3] = 0;
            out.makeConstant();
            return;
        }
    }
    if (in.channels == 1 || out.channels == 1) {
        AudiobufferOperations::copy(&out, &in, frames);
        return;
    }
    const std::int32_t channels = out.channels;
    for (std::int32_t i = 0; i < context.frames; ++i) {
        const float w = width.data()[i * width.stride];
        const float* x = in.data() + i * in.stride;
        float* y = out.data() + i * channels;
        for (std::int32_t c = 0; c + 1 < channels; c += 2) {
            // A second output pair fed by a stereo input falls back to channels 0 and 1, so it
            // repeats the first pair.
            const std::int32_t l = c < in.channels ? c : 0;
            // With L = 1, R = 0.5 and width 2, mid is 0.75 and side 0.5, giving 1.25 and 0.25.
            const float mid = (x[l] + x[l + 1]) * 0.5f;
            const float side = (x[l] - x[l + 1]) * 0.5f * w;
            y[c] = mid + side;
            y[c + 1] = mid - side;
        }
    }
    out.stride = channels;
}

} // namespace engine

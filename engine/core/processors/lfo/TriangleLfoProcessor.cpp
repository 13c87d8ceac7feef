/*
 * Accumulates a triangle in value_, one frequency-scaled step per frame, with the sign of step_ as
 * its direction. Both carry over to the next slice, so the wave runs on across slice borders.
 */
#include "engine/core/processors/lfo/TriangleLfoProcessor.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/core/processors/InputBuffers.h"

namespace engine {

// The rate is shifted before the division: 48000 Hz with a shift of 1 gives 2 / 96000 per frame
// and Hz.
TriangleLfoProcessor::TriangleLfoProcessor(const ProcessorCreationRecord& record,
                                           const ProcessorCreationParameters& parameters)
    : step_(2.0f / float(record.format.sampleRate << record.rateShift))
{
    createPorts(record, parameters);
}

ProcessFunction TriangleLfoProcessor::getProcessFunction()
{
    // process dereferences this buffer without a check, so no function is offered when it is
    // absent.
    if (outports_.empty() || !ownAudioBuffer(outports_[0].get()))
        return {};
    return ProcessFunction::of<&TriangleLfoProcessor::process>(this);
}

void TriangleLfoProcessor::process(const BlockContext& context) noexcept
{
    AudioBuffer& out = *ownAudioBuffer(outports_[0].get());
    const AudioBuffer& frequency = *audioInputOf(inports_.empty() ? nullptr : inports_[0].get());
    const std::int32_t channels = out.channels;
    float* o = out.data();
    for (std::int32_t j = 0; j < context.frames; ++j) {
        value_ += step_ * monoAt(frequency, j);
        if (value_ >= 1 || !(value_ > -1))
            step_ = -step_;
        for (std::int32_t c = 0; c < channels; ++c)
            o[j * channels + c] = value_;
    }
    out.stride = channels;
}

} // namespace engine

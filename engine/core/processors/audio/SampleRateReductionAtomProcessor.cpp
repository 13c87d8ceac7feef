/*
 * Makes a stepped copy of the input by storing a frame whenever a running phase wraps and
 * repeating it until the next wrap. Phase and stored frame carry over between slices, so the steps
 * do not restart at slice edges.
 */
#include "engine/core/processors/audio/SampleRateReductionAtomProcessor.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/core/processors/InputBuffers.h"

#include <algorithm>

namespace engine {

SampleRateReductionAtomProcessor::SampleRateReductionAtomProcessor(
    const ProcessorCreationRecord& record, const ProcessorCreationParameters& parameters)
{
    createPorts(record, parameters);
}

ProcessFunction SampleRateReductionAtomProcessor::getProcessFunction()
{
    if (inports_.size() < 2 || outports_.empty() || !ownAudioBuffer(outports_[0].get()))
        return {};
    return ProcessFunction::of<&SampleRateReductionAtomProcessor::process>(this);
}

void SampleRateReductionAtomProcessor::process(const BlockContext& context) noexcept
{
    AudioBuffer& out = *ownAudioBuffer(outports_[0].get());
    const AudioBuffer& in = *audioInputOf(inports_[0].get());
    const AudioBuffer& rate = *audioInputOf(inports_[1].get());
    const double reciprocal = 1.0 / context.sampleRate;
    const std::int32_t channels = std::min(out.channels, 8);
    for (std::int32_t i = 0; i < context.frames; ++i) {
        // A rate of 12000 at a sample rate of 48000 adds a quarter per frame, so about every
        // fourth frame is stored.
        phase_ += double(monoAt(rate, i)) * reciprocal;
        if (phase_ >= 1) {
            for (std::int32_t c = 0; c < channels; ++c)
                held_[c] = in.data()[i * in.stride + std::min(c, in.channels - 1)];
            // The cap stops a backlog from building up: at three times the sample rate the phase
            // goes from 3 to 1, not 2.
            phase_ = std::min(phase_ - 1, 1.0);
        }
        for (std::int32_t c = 0; c < out.channels; ++c)
            out.data()[i * out.channels + c] = held_[std::min(c, 7)];
    }
    out.stride = out.channels;
}

} // namespace engine

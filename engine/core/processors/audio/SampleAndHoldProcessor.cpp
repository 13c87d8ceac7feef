/*
 * Repeats a stored frame on the output and replaces it with the current input frame when a trigger
 * falls due. The stored frame outlives the slice, so a slice without triggers goes on with the
 * last value taken, or with zeros before the first.
 */
#include "engine/core/processors/audio/SampleAndHoldProcessor.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/core/processors/InputBuffers.h"
#include "engine/core/processors/OscillatorMath.h"

#include <algorithm>

namespace engine {

SampleAndHoldProcessor::SampleAndHoldProcessor(const ProcessorCreationRecord& record,
                                               const ProcessorCreationParameters& parameters)
{
    createPorts(record, parameters);
}

ProcessFunction SampleAndHoldProcessor::getProcessFunction()
{
    if (inports_.size() < 2 || outports_.empty() || !ownAudioBuffer(outports_[0].get()))
        return {};
    return ProcessFunction::of<&SampleAndHoldProcessor::process>(this);
}

void SampleAndHoldProcessor::process(const BlockContext& context) noexcept
{
    AudioBuffer& out = *ownAudioBuffer(outports_[0].get());
    const AudioBuffer& in = *audioInputOf(inports_[0].get());
    const oscillator::AnyEvents triggers(*inports_[1]);
    const std::int32_t channels = std::min(out.channels, 8);
    std::int32_t next = 0;
    for (std::int32_t j = 0; j < context.frames; ++j) {
        // Times count 256 to a frame: two triggers at time 512 sample on frames 2 and 3.
        if (next < triggers.count && triggers.timeAt(next) <= j * 256) {
            ++next;
            for (std::int32_t c = 0; c < channels; ++c)
                held_[c] = in.data()[j * in.stride + std::min(c, in.channels - 1)];
        }
        // Only eight channels are stored, so further outputs repeat the eighth.
        for (std::int32_t c = 0; c < out.channels; ++c)
            out.data()[j * out.channels + c] = held_[std::min(c, 7)];
    }
    out.stride = out.channels;
}

} // namespace engine

/*
 * Fills each outport with one channel of inport 0, as a single held value when the input is
 * constant and frame by frame otherwise. No state is kept between slices.
 */
#include "engine/core/processors/audio/DeinterleaveProcessor.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/core/processors/InputBuffers.h"

#include <algorithm>

namespace engine {

DeinterleaveProcessor::DeinterleaveProcessor(const ProcessorCreationRecord& record,
                                             const ProcessorCreationParameters& parameters)
{
    createPorts(record, parameters);
}

ProcessFunction DeinterleaveProcessor::getProcessFunction()
{
    if (inports_.empty() || outports_.empty())
        return {};
    return ProcessFunction::of<&DeinterleaveProcessor::process>(this);
}

void DeinterleaveProcessor::process(const BlockContext& context) noexcept
{
    const AudioBuffer& in = *audioInputOf(inports_[0].get());
    for (std::size_t k = 0; k < outports_.size(); ++k) {
        AudioBuffer* out = ownAudioBuffer(outports_[k].get());
        // An outport without an own buffer is skipped, and the others still get their channels.
        if (!out)
            continue;
        // Outputs beyond the input's channels repeat its last one: a stereo input with four
        // outputs gives channels 0, 1, 1, 1.
        const std::int32_t channel = std::min(std::int32_t(k), in.channels - 1);
        if (in.isConstant()) {
            out->data()[0] = in.data()[channel];
            out->makeConstant();
            continue;
        }
        for (std::int32_t i = 0; i < context.frames; ++i)
            for (std::int32_t c = 0; c < out->channels; ++c)
                out->data()[i * out->channels + c] = in.data()[i * in.stride + channel];
        // Needed because an earlier slice may have left this buffer constant.
        out->stride = out->channels;
    }
}

} // namespace engine

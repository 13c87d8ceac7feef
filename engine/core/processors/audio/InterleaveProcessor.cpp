/*
 * Gathers the first channel of up to four inputs into the frames of one output. It first finds out
 * whether every input holds still, then writes either one frame or the whole slice with the same
 * loop.
 */
#include "engine/core/processors/audio/InterleaveProcessor.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/core/processors/InputBuffers.h"

namespace engine {

InterleaveProcessor::InterleaveProcessor(const ProcessorCreationRecord& record,
                                         const ProcessorCreationParameters& parameters)
{
    createPorts(record, parameters);
}

ProcessFunction InterleaveProcessor::getProcessFunction()
{
    if (outports_.empty() || !ownAudioBuffer(outports_[0].get()))
        return {};
    return ProcessFunction::of<&InterleaveProcessor::process>(this);
}

void InterleaveProcessor::process(const BlockContext& context) noexcept
{
    AudioBuffer& out = *ownAudioBuffer(outports_[0].get());
    const std::int32_t channels = out.channels;
    const AudioBuffer* in[4] = {};
    bool constant = true;
    // A missing input stays null and counts as constant, so it reads as silence without forcing a
    // full slice. With no inputs at all, the result is a constant zero.
    for (std::int32_t c = 0; c < channels && c < 4; ++c) {
        in[c] = std::size_t(c) < inports_.size() ? audioInputOf(inports_[std::size_t(c)].get()) : nullptr;
        constant = constant && (!in[c] || in[c]->isConstant());
    }
    // A constant result needs only frame 0, where the input strides do not matter.
    const std::int32_t frames = constant ? 1 : context.frames;
    for (std::int32_t i = 0; i < frames; ++i)
        for (std::int32_t c = 0; c < channels; ++c)
            out.data()[i * channels + c] = c < 4 && in[c] ? in[c]->data()[i * in[c]->stride] : 0.0f;
    if (constant)
        out.makeConstant();
    else
        out.stride = channels;
}

} // namespace engine

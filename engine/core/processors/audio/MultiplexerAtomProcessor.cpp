/*
 * Routes one of several signal inputs to the output under control of an event-driven selector. A
 * slice whose selector holds one value throughout takes a short path that copies a whole buffer or
 * writes silence; otherwise the choice is made again at each frame where events fall due.
 */
#include "engine/core/processors/audio/MultiplexerAtomProcessor.h"

#include "engine/core/dsp/AudiobufferOperations.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/processors/InputBuffers.h"

#include <algorithm>

namespace engine {

MultiplexerAtomProcessor::MultiplexerAtomProcessor(const ProcessorCreationRecord& record,
                                                   const ProcessorCreationParameters& parameters)
{
    createPorts(record, parameters);
    updateReady();
}

ProcessFunction MultiplexerAtomProcessor::getProcessFunction()
{
    if (inports_.empty() || outports_.empty() || !ownAudioBuffer(outports_[0].get()))
        return {};
    return ProcessFunction::of<&MultiplexerAtomProcessor::process>(this);
}

const AudioBuffer* MultiplexerAtomProcessor::selected(std::int32_t v) const noexcept
{
    // With four inports the valid values are 0 to 2, and 2 picks inport 3. The negative test must
    // come before the cast to an unsigned index.
    if (v < 0 || v >= std::int32_t(inports_.size()) - 1 || !inports_[std::size_t(v) + 1]->isConnected())
        return nullptr;
    return resolvedAudioBuffer(inports_[std::size_t(v) + 1]->source());
}

void MultiplexerAtomProcessor::process(const BlockContext& context) noexcept
{
    AudioBuffer& out = *ownAudioBuffer(outports_[0].get());
    const EventsOf<IntEvent> selector(inports_[0].get());
    // A lone event qualifies only if it is carried in from before the slice. One that falls inside
    // the slice takes the loop below, which is silent until its time.
    if (selector.count <= 1 && (selector.count == 0 || selector.events[0].time == carriedEventTime)) {
        const AudioBuffer* in = selector.count == 1 ? selected(selector.events[0].value) : nullptr;
        if (in) {
            AudiobufferOperations::copy(&out, in, std::uint32_t(context.frames));
        } else {
            for (std::uint32_t i = 0; i < AudioBuffer::constantFloats; ++i)
                out.data()[i] = 0;
            out.stride = 0;
        }
        return;
    }
    const std::int32_t channels = out.channels;
    std::int32_t next = 0;
    const AudioBuffer* in = nullptr;
    for (std::int32_t i = 0; i < context.frames; ++i) {
        bool changed = i == 0;
        // Event times count 256 to a frame, so an event at time 600 acts from frame 3 (768). When
        // several are due at one frame, the last wins.
        while (next < selector.count && selector.events[next].time <= i * 256) {
            ++next;
            changed = true;
        }
        if (changed)
            in = next > 0 ? selected(selector.events[next - 1].value) : nullptr;
        for (std::int32_t c = 0; c < channels; ++c)
            out.data()[i * channels + c] =
                in ? in->data()[i * in->stride + std::min(c, in->channels - 1)] : 0.0f;
    }
    out.stride = channels;
}

} // namespace engine

/*
 * Renders each incoming event as a short windowed-sinc click mixed into the output buffer. Every
 * slice first puts the previous slice's 16-frame tail at the buffer's start and zeroes the rest,
 * then adds this slice's clicks on top. tailPosition_ links the slices, so the buffer contents
 * must survive between calls.
 */
#include "engine/core/processors/events/BandlimitedImpulseProcessor.h"

#include "engine/core/dsp/InterpolationTables.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/processors/InputBuffers.h"

#include <algorithm>
#include <cstring>

namespace engine {

BandlimitedImpulseProcessor::BandlimitedImpulseProcessor(const ProcessorCreationRecord& record,
                                                         const ProcessorCreationParameters& parameters)
{
    buildInterpolationTables();
    createPorts(record, parameters);
    supported_ = inportCount() == 1 && outportCount() == 1 && isAudioKind(record.outputs.kinds[0]) &&
                 ownAudioBuffer(outports_[0].get());
}

ProcessFunction BandlimitedImpulseProcessor::getProcessFunction()
{
    return supported_ ? ProcessFunction::of<&BandlimitedImpulseProcessor::process>(this) : ProcessFunction{};
}

// The buffer must hold frames + tailFrames frames, as outportFrames asks: a click starting in the
// last frame still writes 16 frames.
void BandlimitedImpulseProcessor::process(const BlockContext& context)
{
    AudioBuffer& out = *ownAudioBuffer(outports_[0].get());
    const EventsOf<FloatEvent> impulses(inports_[0].get());
    if (impulses.count == 0 && tailPosition_ == 0) {
        std::fill_n(out.data(), AudioBuffer::constantFloats, 0.0f);
        out.stride = 0;
        return;
    }
    const std::int32_t frames = context.frames;
    const std::int32_t channels = out.channels;
    float* o = out.data();
    out.stride = channels;
    if (tailPosition_ != 0) {
        // memmove, not memcpy, because source and destination overlap when the slice is shorter
        // than 16 frames.
        std::memmove(o, o + tailPosition_, sizeof(float) * tailFrames * channels);
        std::fill_n(o + tailFrames * channels, frames * channels, 0.0f);
    } else {
        std::fill_n(o, (frames + tailFrames) * channels, 0.0f);
    }
    const float* table = sincTable();
    for (std::int32_t e = 0; e < impulses.count; ++e) {
        const FloatEvent& impulse = impulses.events[e];
        // Times count 1/256 frames: 700 gives frame 2 and table row 188.
        const std::int32_t frame = std::clamp(impulse.time >> 8, 0, std::max(0, frames - 1));
        const float* row = table + (impulse.time & 0xFF) * sincRowFloats;
        float* at = o + frame * channels;
        for (std::int32_t k = 0; k < sincTaps; ++k)
            for (std::int32_t c = 0; c < channels; ++c)
                at[k * channels + c] += impulse.value * row[k];
    }
    tailPosition_ = frames * channels;
}

} // namespace engine

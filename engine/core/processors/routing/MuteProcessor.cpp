#include "engine/core/processors/routing/MuteProcessor.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/processors/routing/BoolEventView.h"

#include <algorithm>

namespace engine {

MuteProcessor::MuteProcessor(const ProcessorCreationRecord& record, const ProcessorCreationParameters&)
    : output_(record), step_(1.0f / (float(record.format.sampleRate << record.rateShift) * 20 * 0.001f))
{
}

Inport* MuteProcessor::getInport(std::int32_t port)
{
    if (port == 0)
        return &input_;
    return port == 1 ? &muteState_ : nullptr;
}

void MuteProcessor::applyAttribute(std::int32_t messageId, Arguments* arguments)
{
    if (messageId == invertMessage && arguments && arguments->count() > 0)
        invert_ = arguments->boolAt(0);
}

ProcessFunction MuteProcessor::getProcessFunction()
{
    if (output_.channels() == 2)
        return ProcessFunction::of<&MuteProcessor::processStereo>(this);
    if (output_.channels() == 1)
        return ProcessFunction::of<&MuteProcessor::processMono>(this);
    return ProcessFunction::of<&MuteProcessor::processChannels>(this);
}

void MuteProcessor::processStereo(const BlockContext& context)
{
    mute<2>(context);
}

void MuteProcessor::processMono(const BlockContext& context)
{
    mute<1>(context);
}

void MuteProcessor::processChannels(const BlockContext& context)
{
    mute<0>(context);
}

template <std::int32_t Channels> void MuteProcessor::mute(const BlockContext& context)
{
    const BoolEventView state(muteState_);
    if (state.count <= 1 && increment_ == 0 &&
        (state.count == 0 || state.events[0].time == carriedEventTime)) {
        const bool muted = (state.count > 0 && state.events[0].value) != invert_;
        if (muted)
            output_.passSilence();
        else
            output_.passThrough(input_);
        return;
    }
    AudioBuffer& out = output_.buffer();
    const std::int32_t channels = Channels ? Channels : out.channels;
    const AudioBuffer& in = *output_.input(input_);
    const std::int32_t inStride = in.stride;
    const std::int32_t inChannels = in.channels;
    out.stride = channels;
    float* o = out.data();
    const float* x = in.data();
    std::int32_t next = 0;
    if (state.count > 0 && (state.events[0].time == carriedEventTime || state.events[0].time == 0x7FFFFFFF))
        next = 1;
    float gain = gain_;
    float increment = increment_;
    for (std::int32_t i = 0; i < context.frames; ++i) {
        // One event a frame: two changes at one time take effect on consecutive frames.
        if (next < state.count && state.events[next].time <= i * 256) {
            const bool muted = state.events[next++].value != invert_;
            increment = muted ? -step_ : step_;
        }
        gain = std::clamp(gain + increment, 0.0f, 1.0f);
        for (std::int32_t c = 0; c < channels; ++c)
            o[i * channels + c] = x[i * inStride + (c < inChannels ? c : 0)] * gain;
    }
    if ((gain == 0 && increment < 0) || (gain == 1 && increment > 0))
        increment = 0;
    gain_ = gain;
    increment_ = increment;
    output_.useOwn();
}

} // namespace engine

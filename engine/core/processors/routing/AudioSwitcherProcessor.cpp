#include "engine/core/processors/routing/AudioSwitcherProcessor.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/core/processors/routing/BoolEventView.h"

#include <algorithm>

namespace engine {

namespace {

// Channel c of an input frame; a narrower input repeats its first channel.
inline float sampleAt(const AudioBuffer& buffer, std::int32_t frame, std::int32_t c) noexcept
{
    return buffer.data()[frame * buffer.stride + (c < buffer.channels ? c : 0)];
}

} // namespace

AudioSwitcherProcessor::AudioSwitcherProcessor(const ProcessorCreationRecord& record,
                                               const ProcessorCreationParameters&)
    : output_(record)
{
}

Inport* AudioSwitcherProcessor::getInport(std::int32_t port)
{
    if (port == 0 || port == 1)
        return &inputs_[port];
    return port == 2 ? &selector_ : nullptr;
}

ProcessFunction AudioSwitcherProcessor::getProcessFunction()
{
    return ProcessFunction::of<&AudioSwitcherProcessor::process>(this);
}

void AudioSwitcherProcessor::process(const BlockContext& context)
{
    const BoolEventView selector(selector_);
    if (selector.onlyCarried()) {
        selection_ = selector.valueAtStart();
        output_.passThrough(inputs_[selection_ ? 1 : 0]);
        return;
    }
    AudioBuffer& out = output_.buffer();
    const std::int32_t channels = out.channels;
    const AudioBuffer* in[2] = {output_.input(inputs_[0]), output_.input(inputs_[1])};
    out.stride = channels;
    float* o = out.data();
    std::int32_t next = 0;
    for (std::int32_t j = 0; j < context.frames; ++j) {
        for (; next < selector.count && selector.events[next].time <= j * 256; ++next)
            selection_ = selector.events[next].value;
        const AudioBuffer& source = *in[selection_ ? 1 : 0];
        for (std::int32_t c = 0; c < channels; ++c)
            o[j * channels + c] = sampleAt(source, j, c);
    }
    output_.useOwn();
}

FadingAudioSwitcherProcessor::FadingAudioSwitcherProcessor(const ProcessorCreationRecord& record,
                                                           const ProcessorCreationParameters& parameters)
    : AudioSwitcherProcessor(record, parameters),
      step_(1.0f / (float(record.format.sampleRate << record.rateShift) * 10 * 0.001f))
{
}

ProcessFunction FadingAudioSwitcherProcessor::getProcessFunction()
{
    if (output_.channels() == 2)
        return ProcessFunction::of<&FadingAudioSwitcherProcessor::processStereo>(this);
    return ProcessFunction::of<&FadingAudioSwitcherProcessor::processChannels>(this);
}

bool FadingAudioSwitcherProcessor::isSecondInputAudible() const noexcept
{
    const BoolEventView selector(selector_);
    return increment_ != 0 || !selector.onlyCarried() || selector.valueAtStart();
}

void FadingAudioSwitcherProcessor::processStereo(const BlockContext& context)
{
    fade<2>(context);
}

void FadingAudioSwitcherProcessor::processChannels(const BlockContext& context)
{
    fade<0>(context);
}

template <std::int32_t Channels> void FadingAudioSwitcherProcessor::fade(const BlockContext& context)
{
    const BoolEventView selector(selector_);
    if (selector.onlyCarried() && increment_ == 0) {
        jump_ = false;
        selection_ = selector.valueAtStart();
        output_.passThrough(inputs_[selection_ ? 1 : 0]);
        return;
    }
    AudioBuffer& out = output_.buffer();
    const std::int32_t channels = Channels ? Channels : out.channels;
    const AudioBuffer& in0 = *output_.input(inputs_[0]);
    const AudioBuffer& in1 = *output_.input(inputs_[1]);
    out.stride = channels;
    float* o = out.data();
    float position = position_;
    float increment = increment_;
    std::int32_t next = 0;
    for (std::int32_t j = 0; j < context.frames; ++j) {
        for (; next < selector.count && selector.events[next].time <= j * 256; ++next) {
            const bool value = selector.events[next].value;
            selection_ = value;
            if (jump_) {
                position = value ? 1.0f : 0.0f;
                increment = 0;
                jump_ = false;
            } else {
                increment = value ? step_ : -step_;
            }
        }
        position = std::clamp(position + increment, 0.0f, 1.0f);
        for (std::int32_t c = 0; c < channels; ++c)
            o[j * channels + c] = sampleAt(in0, j, c) * (1 - position) + sampleAt(in1, j, c) * position;
    }
    if ((position == 0 && increment < 0) || (position == 1 && increment > 0))
        increment = 0;
    position_ = position;
    increment_ = increment;
    jump_ = false;
    output_.useOwn();
}

} // namespace engine

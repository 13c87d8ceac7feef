/*
 * Switches between two audio inputs under a boolean selector, either hard or with a cross-fade.
 * Each slice first looks at the selector's events: when nothing changes and no fade runs, the
 * chosen input is forwarded untouched; otherwise samples are computed into the output's own
 * buffer. Both paths end by telling output_ which of the two its readers get, so that choice is
 * renewed every slice. The fading variant keeps its position and increment between slices, so one
 * fade can span several of them.
 */
#include "engine/core/processors/routing/AudioSwitcherProcessor.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/core/processors/routing/BoolEventView.h"

#include <algorithm>

namespace engine {

namespace {

// Channel c of an input frame; a narrower input repeats its first channel.
inline float sampleAt(const AudioBuffer& buffer, std::int32_t frame, std::int32_t c) noexcept
{
    // Frames lie stride apart, which need not equal the channel count, so the index uses the
    // input's own stride.
    return buffer.data()[frame * buffer.stride + (c < buffer.channels ? c : 0)];
}

// Frames [from, to) of a cross-fade of one layout: out = in0 × (1 - position) + in1 × position,
// the position moving by increment per frame within 0..1.
template <std::int32_t Channels>
inline float crossFrames(float* __restrict o, const float* __restrict a, const float* __restrict b,
                         float position, float increment, std::int32_t from, std::int32_t to) noexcept
{
    for (std::int32_t j = from; j < to; ++j) {
        // The position moves before it is used, so the first frame of a fade is already one step
        // along. The clamp lets a fade that ends inside the range hold at exactly 0 or 1 for the
        // remaining frames.
        position = std::clamp(position + increment, 0.0f, 1.0f);
        for (std::int32_t c = 0; c < Channels; ++c)
            o[j * Channels + c] = a[j * Channels + c] * (1 - position) + b[j * Channels + c] * position;
    }
    // Handed back so that the next segment, or the next slice, continues from here.
    return position;
}

// The same for any layout: every output channel, each input read at its own stride.
inline float crossChannels(float* o, const AudioBuffer& in0, const AudioBuffer& in1, std::int32_t channels,
                           float position, float increment, std::int32_t from, std::int32_t to) noexcept
{
    for (std::int32_t j = from; j < to; ++j) {
        position = std::clamp(position + increment, 0.0f, 1.0f);
        for (std::int32_t c = 0; c < channels; ++c)
            o[j * channels + c] = sampleAt(in0, j, c) * (1 - position) + sampleAt(in1, j, c) * position;
    }
    return position;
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
        // Event times count 256 units per frame, and an event takes effect at the first frame not
        // before it: time 256 applies at frame 1, time 257 at frame 2. The index only moves
        // forward, so this relies on events ordered by time.
        for (; next < selector.count && selector.events[next].time <= j * 256; ++next)
            selection_ = selector.events[next].value;
        const AudioBuffer& source = *in[selection_ ? 1 : 0];
        for (std::int32_t c = 0; c < channels; ++c)
            o[j * channels + c] = sampleAt(source, j, c);
    }
    // An earlier slice may have forwarded an input, so the own buffer has to be selected again
    // once it is filled.
    output_.useOwn();
}

// The step is one over the number of frames in 10 ms at the shifted rate: 44100 Hz with rateShift
// 0 gives 441 frames and about 0.00227 per frame, rateShift 1 gives 882 frames and half that.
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
    // A nonzero increment_ is what the last computed slice left behind, so asked before this slice
    // is processed it tells whether a fade carries over into it.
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
    // The template argument 0 stands for a channel count known only at run time.
    const std::int32_t channels = Channels ? Channels : out.channels;
    const AudioBuffer& in0 = *output_.input(inputs_[0]);
    const AudioBuffer& in1 = *output_.input(inputs_[1]);
    const bool sameLayout = in0.stride == channels && in0.channels == channels && in1.stride == channels &&
                            in1.channels == channels;
    out.stride = channels;
    float position = position_;
    float increment = increment_;
    std::int32_t next = 0;
    // Each pass applies the events due at frame j, then renders up to the next one. For an event
    // at time 600 the segment ends at (600 - 1) / 256 + 1 = 3, the first frame with j * 256 >=
    // 600. A pending event is later than j * 256, so the end always exceeds j and the loop
    // advances.
    for (std::int32_t j = 0; j < context.frames;) {
        for (; next < selector.count && selector.events[next].time <= j * 256; ++next) {
            const bool value = selector.events[next].value;
            selection_ = value;
            // The first event read while jump_ is set, a carried value included, puts the position
            // straight at its end; later ones only set the direction. A reversal in mid-fade
            // therefore runs back from the current position, from 0.3 to 0 in about 3 ms.
            if (jump_) {
                position = value ? 1.0f : 0.0f;
                increment = 0;
                jump_ = false;
            } else {
                increment = value ? step_ : -step_;
            }
        }
        // The frames up to the one where the next event applies.
        const std::int32_t end = next < selector.count
                                     ? std::min(context.frames, (selector.events[next].time - 1) / 256 + 1)
                                     : context.frames;
        if (Channels && sameLayout)
            position = crossFrames < Channels
                           ? Channels
                           : 1 > (out.data(), in0.data(), in1.data(), position, increment, j, end);
        else
            position = crossChannels(out.data(), in0, in1, channels, position, increment, j, end);
        j = end;
    }
    // The clamp lands exactly on 0 or 1, so comparing floats for equality works. A nonzero
    // increment left here would keep later quiet slices from passing the input through.
    if ((position == 0 && increment < 0) || (position == 1 && increment > 0))
        increment = 0;
    position_ = position;
    increment_ = increment;
    jump_ = false;
    output_.useOwn();
}

} // namespace engine

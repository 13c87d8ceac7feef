/*
 * Applies a mute switch to audio by ramping a gain between 0 and 1, and skips the sample work
 * while nothing changes. The routine picked for the output's channel count enters mute(), which
 * either forwards the input or silence, or cuts the slice at the mute events and fades each
 * stretch into its own buffer. An unfinished fade is carried to the next slice in gain_ and
 * increment_, so slices have to be processed in order.
 */
#include "engine/core/processors/routing/MuteProcessor.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/processors/routing/BoolEventView.h"

#include <algorithm>

namespace engine {

// The step is the reciprocal of the frames in 20 ms: 48000 Hz with shift 0 gives 960 frames and a
// step of about 0.00104, and each further shift doubles the frames and halves the step.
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
    // Null or empty arguments leave the setting as it was.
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

namespace {

// Frames [from, to) of a fade of one layout: gain moves by increment per frame, within 0..1.
template <std::int32_t Channels>
inline float fadeFrames(float* __restrict o, const float* __restrict x, float gain, float increment,
                        std::int32_t from, std::int32_t to) noexcept
{
    for (std::int32_t i = from; i < to; ++i) {
        // The gain moves before it is used, so the first frame of a fade-in already sounds at one
        // step. The clamp stops it at exactly 0 or 1, which mute() later tests by equality.
        gain = std::clamp(gain + increment, 0.0f, 1.0f);
        for (std::int32_t c = 0; c < Channels; ++c)
            o[i * Channels + c] = x[i * Channels + c] * gain;
    }
    return gain;
}

// The same for any layout: every output channel, the input read at its stride (a narrower input
// repeats its first channel).
inline float fadeChannels(float* o, const AudioBuffer& in, std::int32_t channels, float gain, float increment,
                          std::int32_t from, std::int32_t to) noexcept
{
    const float* x = in.data();
    for (std::int32_t i = from; i < to; ++i) {
        gain = std::clamp(gain + increment, 0.0f, 1.0f);
        for (std::int32_t c = 0; c < channels; ++c)
            o[i * channels + c] = x[i * in.stride + (c < in.channels ? c : 0)] * gain;
    }
    return gain;
}

} // namespace

// Channels is a layout fixed at compile time, or 0 to take the count from the output buffer.
template <std::int32_t Channels> void MuteProcessor::mute(const BlockContext& context)
{
    const BoolEventView state(muteState_);
    if (firstStateAtOnce_) {
        firstStateAtOnce_ = false;
        // Starting at the end value leaves nothing to fade: a muting event at time 0 still sets a
        // falling increment below, but the clamp holds the gain at 0.
        gain_ = state.count > 0 && state.events[0].value != invert_ ? 0.0f : 1.0f;
        increment_ = 0;
    }
    // Forwarding needs both no running fade and no change inside the slice; a carried event counts
    // as the state already in force.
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
    // The input's own layout when it matches the output's, else channel by channel at its stride.
    const bool sameLayout = in.stride == channels && in.channels == channels;
    out.stride = channels;
    std::int32_t next = 0;
    // A carried event is not a change and must not start a fade, so reading begins after it.
    if (state.count > 0 && (state.events[0].time == carriedEventTime || state.events[0].time == 0x7FFFFFFF))
        next = 1;
    float gain = gain_;
    float increment = increment_;
    for (std::int32_t i = 0; i < context.frames;) {
        // One event a frame: two changes at one time take effect on consecutive frames.
        if (next < state.count && state.events[next].time <= i * 256) {
            const bool muted = state.events[next++].value != invert_;
            increment = muted ? -step_ : step_;
        }
        // The frames up to the one where the next event applies.
        std::int32_t end = context.frames;
        if (next < state.count) {
            const std::int32_t time = state.events[next].time;
            // Times count 256 to a frame, and an event applies at the first frame not before it:
            // time 700 gives 699 / 256 + 1 = 3. For an event already due, i + 1 keeps the loop
            // advancing by at least one frame.
            end = std::min(end, time <= (i + 1) * 256 ? i + 1 : (time - 1) / 256 + 1);
        }
        // The 1 only gives the Channels = 0 instantiation a usable template argument; it compiles
        // this branch but does not enter it.
        if (Channels && sameLayout)
            gain = fadeFrames < Channels ? Channels : 1 > (out.data(), in.data(), gain, increment, i, end);
        else
            gain = fadeChannels(out.data(), in, channels, gain, increment, i, end);
        i = end;
    }
    // A finished fade clears its increment, without which later slices could not take the
    // forwarding path above.
    if ((gain == 0 && increment < 0) || (gain == 1 && increment > 0))
        increment = 0;
    gain_ = gain;
    increment_ = increment;
    // An earlier slice may have forwarded the input or silence, so the output is set to the buffer
    // just written.
    output_.useOwn();
}

} // namespace engine

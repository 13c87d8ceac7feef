/*
 * Computes the audio of a delay line, a mix, a pan, an envelope follower, a slew limiter, a bend
 * curve and a vibrato's delay-time offset, one slice of frames per process call. Constructors set
 * up ports and buffers, and getProcessFunction then hands out the routine, in the processors with
 * dynamic ports only if the ports fit what process reads unchecked. Whatever must carry over
 * between slices, such as the ring, the filter states and the triangle's position, lives in
 * members. Signals are written interleaved with the stride set to the channel count; mix, pan and
 * bend compute a single frame when their inputs are constant.
 */
#include "engine/core/processors/utility/UtilityAtomProcessors.h"

#include "engine/core/dsp/AudiobufferOperations.h"
#include "engine/core/dsp/InterpolationTables.h"
#include "engine/core/port/SilentOutports.h"
#include "engine/core/processors/InputBuffers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace engine {

namespace ops = AudiobufferOperations;

namespace {

// Takes the count from the first input's kind in the record, so it can be used in member
// initialisers, before the ports exist. Without inputs, or with a first input that isn't audio, it
// is 1.
std::int32_t channelsOf(const ProcessorCreationRecord& record) noexcept
{
    return record.inputs.count > 0 && isAudioKind(record.inputs.kinds[0])
               ? audioChannels(record.inputs.kinds[0])
               : 1;
}

// The shift doubles the rate once per step: 48000 Hz with a shift of 1 gives 96000.
float rateOf(const ProcessorCreationRecord& record) noexcept
{
    return float(record.format.sampleRate << record.rateShift);
}

// The channel counts that the frame loops and the four-element states can take. followFrames and
// slewFrames treat anything but 1 and 2 as 4, so getProcessFunction must turn other counts away
// with this check.
bool computed(std::int32_t channels) noexcept
{
    return channels == 1 || channels == 2 || channels == 4;
}

// The value of a buffer at a frame and channel, constant or signal; a one-channel buffer has one
// value per frame for every channel.
float at(const AudioBuffer& b, std::int32_t frame, std::int32_t channel) noexcept
{
    // A stride of 0 makes every frame index read the buffer's first values, so constants need no
    // branch.
    return b.data()[frame * b.stride + (b.channels == 1 ? 0 : channel)];
}

// The follower's and limiter's frame loops, for `channels` of 1, 2 or 4 known at compile time and
// the states in locals (the output cannot alias them).
template <std::int32_t channels>
void followFrames(const AudioBuffer& in, const AudioBuffer& attack, const AudioBuffer& release,
                  AudioBuffer* out, std::int32_t frames, float* state) noexcept
{
    float s[channels];
    std::copy_n(state, channels, s);
    const float* x = in.data();
    // A channel step of 0 lets a one-channel input feed every output channel.
    const std::int32_t xStride = in.stride, xChannel = in.channels == 1 ? 0 : 1;
    const float *a = attack.data(), *r = release.data();
    const std::int32_t aStride = attack.stride, rStride = release.stride;
    float* o = out->data();
    for (std::int32_t i = 0; i < frames; ++i) {
        const float ka = a[i * aStride], kr = r[i * rStride];
        for (std::int32_t c = 0; c < channels; ++c) {
            const float v = x[i * xStride + c * xChannel];
            const float x2 = v * v;
            // The state is a smoothed square of the input: it rises with the attack coefficient
            // and falls with the release one. From s = 0 with x = 1 and ka = 0.5 it goes to 0.5
            // and then 0.75, and the output to about 0.707 and 0.866.
            const float k = s[c] < x2 ? ka : kr;
            s[c] = s[c] * k + x2 * (1 - k);
            // A negative time gives a coefficient above 1, which can push the state below 0; the
            // maximum keeps that from the square root.
            o[i * channels + c] = std::sqrt(std::max(0.0f, s[c]));
        }
    }
    // Stored back so that the next slice goes on from the last frame.
    std::copy_n(s, channels, state);
}

// Chooses the loop for the channel count once per slice. The loops write frames `channels` floats
// apart, so the outport must have that many channels for the stride set at the end to be right.
void followFrames(const AudioBuffer& in, const AudioBuffer& attack, const AudioBuffer& release,
                  AudioBuffer* out, std::int32_t channels, std::int32_t frames, float* state) noexcept
{
    switch (channels) {
    case 1:
        followFrames<1>(in, attack, release, out, frames, state);
        break;
    case 2:
        followFrames<2>(in, attack, release, out, frames, state);
        break;
    default:
        followFrames<4>(in, attack, release, out, frames, state);
        break;
    }
    out->stride = out->channels;
}

// Moves each channel's state towards the input by no more than one step per frame and outputs the
// state itself. The state goes through a local copy and back, as in followFrames.
template <std::int32_t channels>
void slewFrames(const AudioBuffer& in, const AudioBuffer& limit, AudioBuffer* out, std::int32_t frames,
                float perFrame, float* state) noexcept
{
    float s[channels];
    std::copy_n(state, channels, s);
    const float* x = in.data();
    const std::int32_t xStride = in.stride, xChannel = in.channels == 1 ? 0 : 1;
    const float* l = limit.data();
    const std::int32_t lStride = limit.stride;
    float* o = out->data();
    for (std::int32_t i = 0; i < frames; ++i) {
        // The limit is per second, so it is scaled to one frame: 480 per second at 48000 Hz allows
        // 0.01 per frame.
        const float step = l[i * lStride] * perFrame;
        for (std::int32_t c = 0; c < channels; ++c) {
            // Holds the input between s - step and s + step. From s = 0 with a step of 0.01, an
            // input of 1 gives 0.01, while an input of 0.004 is reached at once.
            s[c] = std::min(std::max(x[i * xStride + c * xChannel], s[c] - step), s[c] + step);
            o[i * channels + c] = s[c];
        }
    }
    std::copy_n(s, channels, state);
}

void slewFrames(const AudioBuffer& in, const AudioBuffer& limit, AudioBuffer* out, std::int32_t channels,
                std::int32_t frames, float perFrame, float* state) noexcept
{
    switch (channels) {
    case 1:
        slewFrames<1>(in, limit, out, frames, perFrame, state);
        break;
    case 2:
        slewFrames<2>(in, limit, out, frames, perFrame, state);
        break;
    default:
        slewFrames<4>(in, limit, out, frames, perFrame, state);
        break;
    }
    out->stride = out->channels;
}

} // namespace

// --- Audio delay

namespace {

// Floats behind each ring that copy its first ones: a read's taps less one.
constexpr std::uint32_t ringGuard = sincTaps - 1;

} // namespace

// Sizes the ring from the rate and the longest delay: 1 s at 48000 Hz gives 48033 samples, of
// which longestDelay() allows 48001. Even a maximum of 0 leaves 33 samples, enough for the
// shortest read, which starts 23 samples back.
AudioDelayProcessor::AudioDelayProcessor(const ProcessorCreationRecord& record,
                                         const ProcessorCreationParameters& parameters,
                                         const AudioDelaySettings& settings)
    : channels_(channelsOf(record)), rate_(rateOf(record))
{
    createPorts(record, parameters);
    // The upper bound of 2^26 samples limits the memory and keeps the conversion to 32 bits in
    // range.
    const double longest = std::clamp(double(rate_) * settings.maxDelayTime, 0.0, double(1 << 26));
    // One frame more than asked, so that the longest delay itself, rounded up in float, still
    // reads its fraction; NaN holds nothing.
    size_ = std::uint32_t(longest > 0 ? std::ceil(longest) : 0.0) + 33u;
    // The trailing parentheses zero the floats, so reads ahead of the first written frames give
    // silence.
    rings_.reset(new float[ringFloats()]());
}

// Counts the guard behind each channel's ring as well, because the allocation and the clearing
// must cover the same span.
std::size_t AudioDelayProcessor::ringFloats() const noexcept
{
    return (std::size_t(size_) + ringGuard) * std::size_t(channels_);
}

ProcessFunction AudioDelayProcessor::getProcessFunction()
{
    return inportCount() == 4 && outportCount() == 1 && computed(channels_)
               ? ProcessFunction::of<&AudioDelayProcessor::process>(this)
               : ProcessFunction{};
}

// Clears the guards together with the rings, or a read near the end would still find old samples.
// The write position can stay where it is, as every position now holds silence; reset() moves it
// to 0 too.
void AudioDelayProcessor::deactivate()
{
    std::fill_n(rings_.get(), ringFloats(), 0.0f);
}

void AudioDelayProcessor::process(const BlockContext& context) noexcept
{
    const AudioBuffer& in = *audioInputOf(inports_[0].get());
    const AudioBuffer& time = *audioInputOf(inports_[1].get());
    const AudioBuffer& mix = *audioInputOf(inports_[2].get());
    const AudioBuffer& feedback = *audioInputOf(inports_[3].get());
    AudioBuffer* out = audioOutputOf(outports_[0]);
    const std::size_t stride = std::size_t(size_) + ringGuard;
    // Turns seconds into 1/1024 samples, the unit of the delay from here on.
    const float scale = rate_ * 1024.0f;
    // Needs 64 bits: a ring of 2^26 samples shifted by 10 is far beyond 32.
    const auto longest = std::int64_t(longestDelay()) << 10;
    for (std::int32_t i = 0; i < context.frames; ++i) {
        // The delay in 1/1024 samples: at least 16 samples, at most what the ring holds.
        // Below 16 samples the read is at 16 samples plus the fraction.
        const float wanted = monoAt(time, i) * scale;
        // The comparison sends negative and NaN times to 0, and the minimum is taken in float,
        // before the cast, so that a huge or infinite time can't overflow the integer.
        const std::int64_t d = wanted > 0 ? std::int64_t(std::min(wanted, float(longest))) : 0;
        const std::uint32_t whole = d < (16 << 10) ? 16 : std::uint32_t(d >> 10);
        // At the longest delay the fraction is dropped, since it would reach one sample further
        // back than allowed.
        const std::uint32_t fraction = whole >= longestDelay() ? 0 : std::uint32_t(d & 1023);
        // The sinc reads the sample at start + 7 + phase: the one whole + fraction before the write.
        // back is at most the longest delay + 8, less than the ring.
        const std::uint32_t back = whole + (fraction ? 1 : 0) + 7;
        // With write_ = 100 and a delay of 20.25 samples, back is 28 and start 72; the phase of
        // 0.75 then puts the read at 72 + 7 + 0.75 = 79.75, which is 20.25 before the write. If
        // write_ is less than back, the start wraps to the end of the ring. As back is at least
        // 23, the 16 taps end 8 or more samples before the write position.
        const std::uint32_t start = write_ >= back ? write_ - back : write_ + size_ - back;
        // The phase is a fraction of 2^32, and the sinc counts forwards while the delay counts
        // backwards, hence 1024 - fraction. A fraction of 0 is handled apart because 1024 << 22
        // doesn't fit in 32 bits.
        const std::uint32_t position = fraction ? (1024 - fraction) << 22 : 0;
        const float m = monoAt(mix, i), g = monoAt(feedback, i);
        for (std::int32_t c = 0; c < channels_; ++c) {
            float* ring = rings_.get() + std::size_t(c) * stride;
            // Each channel is read before its new sample is written, and all channels share the
            // position, mix and feedback of the frame.
            const float delayed = sincReadAt(position, ring + start);
            const float x = at(in, i, c);
            const float written = x + g * delayed;
            ring[write_] = written;
            // The first 15 floats are repeated behind the ring, so that a read starting at its
            // last sample runs on into the same values it would find after wrapping.
            if (write_ < ringGuard)
                ring[size_ + write_] = written;
            out->data()[i * channels_ + c] = x * (1 - m) + delayed * m;
        }
        // Moves on only when every channel has written its sample at this position.
        write_ = write_ + 1 == size_ ? 0 : write_ + 1;
    }
    out->stride = out->channels;
}

// --- Mix

MixAtomProcessor::MixAtomProcessor(const ProcessorCreationRecord& record, const ProcessorCreationParameters&,
                                   const MixSettings& settings)
    : own_(record.format.blockSize << record.rateShift,
           record.outputs.count > 0 && isAudioKind(record.outputs.kinds[0])
               ? audioChannels(record.outputs.kinds[0])
               : 1),
      equalPower_(settings.mixMode == 1)
{
    // Links the outport to the processor's own buffer from the start, so it has a target before
    // the first slice is processed.
    forward_.setLink(&own_);
}

// Ignores other ids and commands without a value. Any mode but 1 means equal gain, as in the
// constructor.
void MixAtomProcessor::applyAttribute(std::int32_t messageId, Arguments* arguments)
{
    if (messageId == setMixMode && arguments && arguments->count() > 0)
        equalPower_ = arguments->int32At(0) == 1;
}

// Needs no check of the ports, because this class has a fixed three inports and one outport.
ProcessFunction MixAtomProcessor::getProcessFunction()
{
    return ProcessFunction::of<&MixAtomProcessor::process>(this);
}

namespace {

// Whether a buffer is a constant whose every value is `value`.
bool constantOf(const AudioBuffer& b, float value) noexcept
{
    // A signal that merely happens to hold the value throughout doesn't count; finding that out
    // would mean scanning every frame.
    if (!b.isConstant())
        return false;
    for (std::int32_t c = 0; c < b.channels; ++c) {
        if (b.data()[c] != value)
            return false;
    }
    return true;
}

} // namespace

// Decides anew in each slice where the outport leads: to silence, to one of the inputs' sources,
// or to the computed mix. The cheap cases come first, and silent inputs win whatever the amount
// is.
void MixAtomProcessor::process(const BlockContext& context) noexcept
{
    const AudioBuffer& a = *audioInputOf(&inports_[0]);
    const AudioBuffer& b = *audioInputOf(&inports_[1]);
    const AudioBuffer& amount = *audioInputOf(&inports_[2]);
    AudioBuffer* out = own_.buffer();
    if (constantOf(a, 0) && constantOf(b, 0)) {
        forward_.setLink(out->channels == 2 ? &silentStereoOutport() : &silentMonoOutport());
        return;
    }
    if (constantOf(amount, 0) || constantOf(amount, 1)) {
        // An inport without a source is replaced by the shared silence, so the forward link isn't
        // set to null.
        const Outport* source = inports_[constantOf(amount, 0) ? 0 : 1].source();
        forward_.setLink(source ? source : &silentMonoOutport());
        return;
    }
    // An earlier slice may have linked the outport elsewhere, so the own buffer has to be linked
    // again before it is filled.
    forward_.setLink(&own_);
    const bool constant = a.isConstant() && b.isConstant() && amount.isConstant();
    const std::int32_t frames = constant ? 1 : context.frames;
    const std::int32_t channels = out->channels;
    for (std::int32_t i = 0; i < frames; ++i) {
        const float m = monoAt(amount, i);
        float ga = 1 - m, gb = m;
        if (equalPower_) {
            // At m = 0.5, q is -1.25 and both gains are 0.625, against 0.5 with equal gain. At m =
            // 0 and m = 1, q is -1 and the gains are exactly 1 and 0 or 0 and 1, which agrees with
            // the forwarding above.
            const float q = m * m - m - 1;
            ga = (m - 1) * q;
            gb = -m * q;
        }
        for (std::int32_t c = 0; c < channels; ++c)
            out->data()[i * channels + c] = at(a, i, c) * ga + at(b, i, c) * gb;
    }
    // Only frame 0 was computed in this case, so the buffer must be marked constant before anyone
    // reads later frames.
    if (constant)
        out->makeConstant();
    else
        out->stride = channels;
}

// --- Pan

PanAtomProcessor::PanAtomProcessor(const ProcessorCreationRecord& record,
                                   const ProcessorCreationParameters& parameters)
{
    createPorts(record, parameters);
}

// The loop writes two floats per frame, so anything but a stereo outport gets no routine.
ProcessFunction PanAtomProcessor::getProcessFunction()
{
    return inportCount() == 2 && outportCount() == 1 && audioOutputOf(outports_[0])->channels == 2
               ? ProcessFunction::of<&PanAtomProcessor::process>(this)
               : ProcessFunction{};
}

void PanAtomProcessor::process(const BlockContext& context) noexcept
{
    const AudioBuffer& in = *audioInputOf(inports_[0].get());
    const AudioBuffer& pan = *audioInputOf(inports_[1].get());
    AudioBuffer* out = audioOutputOf(outports_[0]);
    const bool constant = in.isConstant() && pan.isConstant();
    const std::int32_t frames = constant ? 1 : context.frames;
    // In the centre d is 1 on both sides and the gain about 1.0002. Fully left, d is 2 and 0,
    // which gives about 1.64 on the left and 0 on the right.
    const auto gain = [](float d) { return 1.1805121f * d - 0.180356f * d * d; };
    for (std::int32_t i = 0; i < frames; ++i) {
        const float x = monoAt(in, i), p = monoAt(pan, i);
        out->data()[2 * i] = gain(1 - p) * x;
        out->data()[2 * i + 1] = gain(1 + p) * x;
    }
    if (constant)
        out->makeConstant();
    else
        out->stride = 2;
}

// --- Envelope follower

EnvelopeFollowerProcessor::EnvelopeFollowerProcessor(const ProcessorCreationRecord& record,
                                                     const ProcessorCreationParameters& parameters)
    : channels_(channelsOf(record)), rate_(rateOf(record))
{
    createPorts(record, parameters);
    // The block is longer by the same shift as the rate: 256 frames with a shift of 1 become 512.
    // The curves need one value for each of them.
    const std::int32_t frames = record.format.blockSize << record.rateShift;
    attack_ = AudioBuffer::allocate(frames, 1);
    release_ = AudioBuffer::allocate(frames, 1);
}

ProcessFunction EnvelopeFollowerProcessor::getProcessFunction()
{
    return inportCount() == 3 && outportCount() == 1 && computed(channels_)
               ? ProcessFunction::of<&EnvelopeFollowerProcessor::process>(this)
               : ProcessFunction{};
}

// Fills the two coefficient curves for the slice first, then runs the follower over them, which
// goes by each curve's own stride.
void EnvelopeFollowerProcessor::process(const BlockContext& context) noexcept
{
    const auto frames = static_cast<std::uint32_t>(context.frames);
    // The coefficient curves: e^(-1 / (time x rate)) per frame.
    const auto coefficients = [&](AudioBuffer* curve, const AudioBuffer* time) {
        // Works in three passes over the same buffer: time x -rate, its reciprocal, then the
        // exponential. A time of 0.01 s at 48000 Hz gives -480, about -0.00208 and about 0.9979.
        ops::multiplyScalar(curve, time, -rate_, frames);
        ops::reciprocalInPlace(curve, frames);
        ops::exp(curve, curve, frames);
    };
    coefficients(attack_.get(), audioInputOf(inports_[1].get()));
    coefficients(release_.get(), audioInputOf(inports_[2].get()));
    followFrames(*audioInputOf(inports_[0].get()), *attack_, *release_, audioOutputOf(outports_[0]),
                 channels_, context.frames, state_.data());
}

// --- Slew rate

SlewRateProcessor::SlewRateProcessor(const ProcessorCreationRecord& record,
                                     const ProcessorCreationParameters& parameters)
    : channels_(channelsOf(record)), rate_(rateOf(record))
{
    createPorts(record, parameters);
}

ProcessFunction SlewRateProcessor::getProcessFunction()
{
    return inportCount() == 2 && outportCount() == 1 && computed(channels_)
               ? ProcessFunction::of<&SlewRateProcessor::process>(this)
               : ProcessFunction{};
}

void SlewRateProcessor::process(const BlockContext& context) noexcept
{
    const AudioBuffer& in = *audioInputOf(inports_[0].get());
    const AudioBuffer& limit = *audioInputOf(inports_[1].get());
    AudioBuffer* out = audioOutputOf(outports_[0]);
    // Starting from the input's first frame lets the output begin at the signal instead of
    // climbing to it from 0 or from an old state.
    if (initialise_) {
        for (std::int32_t c = 0; c < channels_; ++c)
            state_[std::size_t(c)] = at(in, 0, c);
        initialise_ = false;
    }
    slewFrames(in, limit, out, channels_, context.frames, 1 / rate_, state_.data());
}

// --- Bend curve

BendCurveAtomProcessor::BendCurveAtomProcessor(const ProcessorCreationRecord& record,
                                               const ProcessorCreationParameters& parameters)
{
    createPorts(record, parameters);
}

// Checks the outport's channel count, not the input's, because the loop writes by the output's
// channels; a mono input is spread over them.
ProcessFunction BendCurveAtomProcessor::getProcessFunction()
{
    return inportCount() == 2 && outportCount() == 1 && computed(audioOutputOf(outports_[0])->channels)
               ? ProcessFunction::of<&BendCurveAtomProcessor::process>(this)
               : ProcessFunction{};
}

void BendCurveAtomProcessor::process(const BlockContext& context) noexcept
{
    const AudioBuffer& in = *audioInputOf(inports_[0].get());
    const AudioBuffer& bend = *audioInputOf(inports_[1].get());
    AudioBuffer* out = audioOutputOf(outports_[0]);
    const bool constant = in.isConstant() && bend.isConstant();
    const std::int32_t frames = constant ? 1 : context.frames;
    const std::int32_t channels = out->channels;
    for (std::int32_t i = 0; i < frames; ++i) {
        const float t = monoAt(bend, i);
        // f leaves 0 and 1 where they are for any t, and t = 0 changes nothing. With t = 0.5, an
        // input of 0.5 becomes 0.625 in the first pass and about 0.742 in the second.
        const auto f = [t](float v) { return v * (1 + t - t * v); };
        for (std::int32_t c = 0; c < channels; ++c)
            out->data()[i * channels + c] = f(f(at(in, i, c)));
    }
    if (constant)
        out->makeConstant();
    else
        out->stride = channels;
}

// --- Vibrato delay-time modulation

VibratoDelaytimeModulationAtomProcessor::VibratoDelaytimeModulationAtomProcessor(
    const ProcessorCreationRecord& record, const ProcessorCreationParameters& parameters,
    const VibratoSettings& settings)
    : timeRange_(settings.timeRange)
{
    createPorts(record, parameters);
}

// The new range counts from the next process call and leaves the triangle's position alone, so the
// output doesn't jump.
void VibratoDelaytimeModulationAtomProcessor::applyAttribute(std::int32_t messageId, Arguments* arguments)
{
    if (messageId == setTimeRange && arguments && arguments->count() > 0)
        timeRange_ = arguments->doubleAt(0);
}

ProcessFunction VibratoDelaytimeModulationAtomProcessor::getProcessFunction()
{
    return inportCount() == 2 && outportCount() == 1
               ? ProcessFunction::of<&VibratoDelaytimeModulationAtomProcessor::process>(this)
               : ProcessFunction{};
}

// Reads rate and depth once per slice. It then runs the triangle if there is a swing, writes a
// constant zero if the position already rests at 0, or else walks the position back to 0.
void VibratoDelaytimeModulationAtomProcessor::process(const BlockContext& context) noexcept
{
    const float rate = monoAt(*audioInputOf(inports_[0].get()), 0);
    const float depth = monoAt(*audioInputOf(inports_[1].get()), 0);
    AudioBuffer* out = audioOutputOf(outports_[0]);
    // The factor is 1/24, half a semitone in octaves, so a depth of 1 gives b of about 1.0293 and
    // c of about 0.9715.
    const double b = std::exp2(depth * 0.041666666666666664), c = std::exp2(-depth * 0.041666666666666664);
    // At 5 Hz and a depth of 1 semitone the swing is 0.1 x 0.0578, about 0.0058 s. The slope
    // covers 0.0578 s per second, so going up and down once takes 0.2 s, which is the 5 Hz asked
    // for. If the time range cuts the swing, the slope stays and the triangle runs faster.
    const float swing = float(std::min(timeRange_, 0.5 / rate * (b - c)));
    const float perFrame = float(context.rateReciprocal);
    const std::int32_t channels = out->channels;
    if (swing != 0 && !std::isnan(swing)) {
        const float slope = perFrame * float(b - c);
        for (std::int32_t i = 0; i < context.frames; ++i) {
            position_ += slope * direction_;
            // The direction turns only after the bound is reached, so the position can overshoot
            // by up to one step. If the swing shrinks, a position outside the new bounds walks
            // back at the slope instead of jumping.
            if (position_ >= swing / 2)
                direction_ = -1;
            else if (position_ <= -swing / 2)
                direction_ = 1;
            for (std::int32_t k = 0; k < channels; ++k)
                out->data()[i * channels + k] = position_;
        }
        out->stride = channels;
        return;
    }
    if (position_ == 0) {
        // Fills the whole span that a constant buffer has to hold, not just one frame, before the
        // stride of 0 declares it constant.
        std::fill_n(out->data(), AudioBuffer::constantFloats, 0.0f);
        out->stride = 0;
        return;
    }
    const float back = 0.01f * perFrame;
    for (std::int32_t i = 0; i < context.frames; ++i) {
        // The maximum and minimum stop the walk at exactly 0, which the comparison with 0 above
        // relies on in the next slice. From 0.0029 s the way back takes about 0.29 s.
        position_ = position_ > 0 ? std::max(0.0f, position_ - back) : std::min(0.0f, position_ + back);
        for (std::int32_t k = 0; k < channels; ++k)
            out->data()[i * channels + k] = position_;
    }
    out->stride = channels;
}

} // namespace engine

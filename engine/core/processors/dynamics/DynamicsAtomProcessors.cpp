/*
 * Computes levels and gains frame by frame for dynamics processing. The detector turns audio into
 * decibels, the two-knee computer turns decibels into a linear gain, and the limiter turns a
 * linear level and a ceiling into a gain, while the feedback compressor does detection and gain in
 * one loop. The followers load their state into a local, run the block and store it back, so a
 * gain or level continues smoothly from block to block. The getProcessFunction checks on ports
 * must hold before process runs, since the process methods dereference their ports unchecked.
 */
#include "engine/core/processors/dynamics/DynamicsAtomProcessors.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/processors/InputBuffers.h"
#include "engine/core/processors/OutputChannels.h"
#include "engine/core/processors/RateFactor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace engine {
namespace {

// The two start values are crossed, far beyond usual decibel levels, so the first frame after a
// restart replaces both.
constexpr float resetMinimum = 1000000.0f;
constexpr float resetMaximum = -1000000.0f;

// The rounded part of a knee: the distance past the corner d, made quadratic within ± knee.
inline float kneeOf(float d, float knee) noexcept
{
    const float past = std::max(0.0f, d);
    // The curve (knee + d)² / (4 × knee) meets 0 at d = -knee and the straight line at d = knee,
    // so there is no jump. With a knee of 6 the corner itself, d = 0, gives 36 × 0.25 / 6 = 1.5. A
    // knee of 0 or less fails this test, as past is at least 0, which also keeps the division away
    // from zero.
    if (past < knee) {
        const float inside = std::max(0.0f, knee + d);
        return inside * inside * 0.25f / knee;
    }
    return past;
}

// The per-frame recovery factor of a time: 0.1^(1 / (time × rate)); 1 for a product of 0.
inline float recoveryOf(float seconds, float rate) noexcept
{
    const float product = seconds * rate;
    return product == 0 ? 1.0f : std::pow(0.1f, 1.0f / product);
}

// The buffer of a dynamic-ports processor's first outport when it carries audio; null otherwise.
AudioBuffer* audioOutput(const std::vector<std::unique_ptr<Outport>>& outports) noexcept
{
    auto* port = outports.empty() ? nullptr : dynamic_cast<AudioOutport*>(outports[0].get());
    return port ? port->buffer() : nullptr;
}

bool isInt32(const Arguments* arguments) noexcept
{
    return arguments && arguments->count() > 0 && arguments->tag(0) == Arguments::Tag::int32;
}

bool isBool(const Arguments* arguments) noexcept
{
    return arguments && arguments->count() > 0 && arguments->tag(0) == Arguments::Tag::boolean;
}

} // namespace

DynamicsGainComputerAtomProcessor::DynamicsGainComputerAtomProcessor(
    const ProcessorCreationRecord& record, const ProcessorCreationParameters& parameters,
    const LevelRangeSettings& settings)
    : meter_(&meterMemoryOf(record.format.services)), publish_(settings.publish), offset_(settings.offset)
{
    createPorts(record, parameters);
}

float DynamicsGainComputerAtomProcessor::gainDb(float x, float lowThreshold, float lowSlope, float lowKnee,
                                                float highThreshold, float highSlope, float highKnee) noexcept
{
    const float below = kneeOf(lowThreshold - x, lowKnee);
    const float above = kneeOf(x - highThreshold, highKnee);
    return below * lowSlope - above * highSlope;
}

void DynamicsGainComputerAtomProcessor::applyAttribute(std::int32_t messageId, Arguments* arguments)
{
    if (messageId == publishMessage && isBool(arguments)) {
        publish_ = arguments->boolAt(0);
        restartRange();
    } else if (messageId == offsetMessage && isInt32(arguments)) {
        offset_ = arguments->int32At(0);
    }
}

void DynamicsGainComputerAtomProcessor::restartRange() noexcept
{
    minimum_ = resetMinimum;
    maximum_ = resetMaximum;
}

// Process reads seven inports and the audio outport without checks, so it is offered only when
// both exist.
ProcessFunction DynamicsGainComputerAtomProcessor::getProcessFunction()
{
    return inportCount() == 7 && audioOutput(outports_)
               ? ProcessFunction::of<&DynamicsGainComputerAtomProcessor::process>(this)
               : ProcessFunction{};
}

void DynamicsGainComputerAtomProcessor::deactivate()
{
    if (offset_ != -1) {
        const float zeros[2] = {0, 0};
        meter_->write(offset_, zeros, sizeof zeros);
    }
}

void DynamicsGainComputerAtomProcessor::process(const BlockContext& context) noexcept
{
    std::array<const AudioBuffer*, 7> in;
    for (std::size_t p = 0; p < in.size(); ++p)
        in[p] = audioInputOf(inports_[p].get());
    AudioBuffer& out = *audioOutputOf(outports_[0]);
    float low = minimum_, high = maximum_;
    for (std::int32_t i = 0; i < context.frames; ++i) {
        const float x = monoAt(*in[0], i);
        const float g = gainDb(x, monoAt(*in[1], i), monoAt(*in[2], i), monoAt(*in[3], i), monoAt(*in[4], i),
                               monoAt(*in[5], i), monoAt(*in[6], i));
        // The factor is ln(10) / 20, which makes this 10^(g / 20) with a single exp: -5 dB becomes
        // about 0.562.
        writeToEveryChannel(out, i, std::exp(g * 0.115129255f));
        low = std::min(low, x);
        high = std::max(high, x);
    }
    // Readers step from frame to frame by the stride, so it must be a whole frame once every frame
    // has its own value.
    out.stride = out.channels;
    if (!publish_)
        return;
    minimum_ = low;
    maximum_ = high;
    // The range gathers over all slices since the last meter slice. With offset -1 nothing is
    // written and the range goes on widening.
    if (offset_ != -1 && context.meterUpdate) {
        const float range[2] = {minimum_, maximum_};
        meter_->write(offset_, range, sizeof range);
        restartRange();
    }
}

GainDetectorAtomProcessor::GainDetectorAtomProcessor(const ProcessorCreationRecord& record,
                                                     const ProcessorCreationParameters& parameters)
{
    createPorts(record, parameters);
}

ProcessFunction GainDetectorAtomProcessor::getProcessFunction()
{
    return inportCount() == 4 && audioOutput(outports_)
               ? ProcessFunction::of<&GainDetectorAtomProcessor::process>(this)
               : ProcessFunction{};
}

void GainDetectorAtomProcessor::process(const BlockContext& context) noexcept
{
    const AudioBuffer& in = *audioInputOf(inports_[0].get());
    const AudioBuffer& attack = *audioInputOf(inports_[1].get());
    const AudioBuffer& release = *audioInputOf(inports_[2].get());
    const bool rms = lastValue<IntEvent>(*inports_[3], 0) == 1;
    AudioBuffer& out = *audioOutputOf(outports_[0]);
    const auto rate = float(context.sampleRate);
    // For 0.01 s at 48000 Hz this is exp(-1 / 480), about 0.998. The test keeps a time of 0 from
    // dividing by zero; the factor 0 then makes the follower equal its input.
    const auto coefficient = [rate](float seconds) {
        return seconds > 0 ? std::exp(-1.0f / (rate * seconds)) : 0.0f;
    };
    const bool stereo = in.channels == 2;
    float state = state_;
    for (std::int32_t i = 0; i < context.frames; ++i) {
        const float* x = in.data() + i * in.stride;
        float d;
        if (stereo)
            d = rms ? (x[0] * x[0] + x[1] * x[1]) * 0.5f : std::max(std::fabs(x[0]), std::fabs(x[1]));
        else
            d = rms ? x[0] * x[0] : std::fabs(x[0]);
        // Attack and release are read per frame, so they may change within a block; the mode above
        // is read once per block.
        const float c = coefficient(state < d ? monoAt(attack, i) : monoAt(release, i));
        state = state * c + d * (1 - c);
        // The floor keeps log10 away from 0, so silence reads -300 dB, or -150 dB in RMS mode. The
        // halving below undoes the square: a steady 0.5 settles at 0.25, whose -12.04 dB becomes
        // -6.02 dB, the same as in peak mode.
        const float db = 20.0f * std::log10(std::max(state, 1e-15f));
        writeToEveryChannel(out, i, rms ? db * 0.5f : db);
    }
    state_ = state;
    out.stride = out.channels;
}

LimiterGainComputerAtomProcessor::LimiterGainComputerAtomProcessor(
    const ProcessorCreationRecord& record, const ProcessorCreationParameters& parameters)
{
    createPorts(record, parameters);
}

ProcessFunction LimiterGainComputerAtomProcessor::getProcessFunction()
{
    return inportCount() == 3 && audioOutput(outports_)
               ? ProcessFunction::of<&LimiterGainComputerAtomProcessor::process>(this)
               : ProcessFunction{};
}

void LimiterGainComputerAtomProcessor::process(const BlockContext& context) noexcept
{
    const AudioBuffer& level = *audioInputOf(inports_[0].get());
    const AudioBuffer& ceiling = *audioInputOf(inports_[1].get());
    const float g = recoveryOf(monoAt(*audioInputOf(inports_[2].get()), 0), float(context.sampleRate));
    AudioBuffer& out = *audioOutputOf(outports_[0]);
    float gain = gain_;
    for (std::int32_t i = 0; i < context.frames; ++i) {
        const float top = monoAt(ceiling, i);
        const float target = top / std::max(top, monoAt(level, i));
        // The minimum lets the gain fall to the target in one frame but rise only by the recovery
        // step. With ceiling 1 and level 2 the gain is 0.5 at once; when the level drops, g = 0.9
        // gives 0.9 × 0.5 + 0.1 = 0.55 on the next frame.
        gain = std::min(target, g * gain + (1 - g));
        writeToEveryChannel(out, i, gain);
    }
    gain_ = gain;
    out.stride = out.channels;
}

UnityGainComputerProcessor::UnityGainComputerProcessor(const ProcessorCreationRecord& record,
                                                       const ProcessorCreationParameters& parameters)
{
    createPorts(record, parameters);
    // Since no process function will fill the buffer, one frame of ones is written here and marked
    // constant to stand for the whole block.
    if (AudioBuffer* out = audioOutput(outports_)) {
        std::fill_n(out->data(), out->channels, 1.0f);
        out->makeConstant();
    }
}

FeedbackCompressorAtomProcessor::FeedbackCompressorAtomProcessor(const ProcessorCreationRecord& record,
                                                                 const ProcessorCreationParameters&)
    : audio_(record.format.blockSize << record.rateShift,
             record.outputs.count > 0 ? audioChannels(record.outputs.kinds[0]) : 0),
      gain_(record.format.blockSize << record.rateShift,
            record.outputs.count > 1 ? audioChannels(record.outputs.kinds[1]) : 0)
{
}

const Outport* FeedbackCompressorAtomProcessor::getOutport(std::int32_t port)
{
    AudioOutport* outport = port == 0 ? &audio_ : port == 1 ? &gain_ : nullptr;
    // An outport built with no channels is reported as absent, while its buffer still exists for
    // the channel tests in run.
    return outport && outport->buffer()->channels > 0 ? outport : nullptr;
}

ProcessFunction FeedbackCompressorAtomProcessor::getProcessFunction()
{
    const std::int32_t channels = audio_.buffer()->channels;
    if (channels == 0)
        return {};
    return channels == 1 ? ProcessFunction::of<&FeedbackCompressorAtomProcessor::processMono>(this)
                         : ProcessFunction::of<&FeedbackCompressorAtomProcessor::processStereo>(this);
}

void FeedbackCompressorAtomProcessor::processMono(const BlockContext& context) noexcept
{
    run<false>(context);
}

void FeedbackCompressorAtomProcessor::processStereo(const BlockContext& context) noexcept
{
    run<true>(context);
}

template <bool stereo> void FeedbackCompressorAtomProcessor::run(const BlockContext& context) noexcept
{
    const AudioBuffer& in = *audioInputOf(&inports_[0]);
    const AudioBuffer& threshold = *audioInputOf(&inports_[1]);
    const AudioBuffer& amount = *audioInputOf(&inports_[2]);
    const auto rate = float(context.sampleRate);
    const float ca = recoveryOf(monoAt(*audioInputOf(&inports_[5]), 0), rate);
    const float cr = recoveryOf(monoAt(*audioInputOf(&inports_[6]), 0), rate);
    AudioBuffer& out = *audio_.buffer();
    AudioBuffer& gains = *gain_.buffer();
    const std::int32_t channels = out.channels;
    float t = t_;
    // The gain outport gets t as it stood before this frame; the audio below uses the updated t.
    for (std::int32_t i = 0; i < context.frames; ++i) {
        if (gains.channels > 0)
            writeToEveryChannel(gains, i, t);
        const float* x = in.data() + i * in.stride;
        const float left = x[0];
        const float right = in.channels > 1 ? x[1] : x[0];
        // The level is the input scaled by the previous frame's gain, which closes the feedback
        // loop without a separate output history.
        const float level = stereo ? (std::fabs(left) + std::fabs(right)) * 0.5f * t : std::fabs(left) * t;
        const float top = monoAt(threshold, i), share = monoAt(amount, i);
        // The amount blends between full reduction and none: threshold 0.25 against level 0.5
        // gives 0.5 at amount 1 and 0.75 at amount 0.5.
        const float target = share * (top / std::max(top, level)) + (1 - share);
        const float c = target < t ? ca : cr;
        // From t = 1, a target of 0.5 with c = 0.9 gives 0.05 + 0.9 = 0.95, so the audio is scaled
        // by 0.9025. A factor of 1 leaves t where it is.
        t = target * (1 - c) + t * c;
        float* y = out.data() + i * channels;
        y[0] = t * t * left;
        if constexpr (stereo)
            y[1] = t * t * right;
    }
    t_ = t;
    out.stride = channels;
    if (gains.channels > 0)
        gains.stride = gains.channels;
}

} // namespace engine

/*
 * Computes a decaying running sum for each channel. The constructor fixes the channel count and
 * the coefficients, and process picks the loop for that count. The loop takes the state into
 * locals, runs the slice and stores it back, so the sum continues across slices until reset clears
 * it.
 */
#include "engine/core/processors/arithmetic/LossyIntegratorProcessor.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/SilentOutports.h"
#include "engine/core/processors/ZeroedFloats.h"
#include "engine/core/processors/routing/ForwardedOutput.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace engine {

namespace {

// Gives 1 when there is no audio input, so the channel count is never zero.
std::int32_t inputChannels(const ProcessorCreationRecord& record) noexcept
{
    const std::int32_t channels = record.inputs.count > 0 ? audioChannels(record.inputs.kinds[0]) : 0;
    return channels > 0 ? channels : 1;
}

} // namespace

LossyIntegratorProcessor::LossyIntegratorProcessor(const ProcessorCreationRecord& record,
                                                   const ProcessorCreationParameters& parameters)
    : channels_(inputChannels(record))
{
    createPorts(record, parameters);
    // Where the record's kinds disagree, the output's layout decides (a narrower input repeats its
    // first channel).
    const std::int32_t outputChannels = record.outputs.count > 0 ? audioChannels(record.outputs.kinds[0]) : 0;
    if (outputChannels > 0)
        channels_ = outputChannels;
    // Both sides must be audio; otherwise getProcessFunction returns an empty function and
    // process, which uses the first port of each side, is not handed out.
    runs_ = outputChannels > 0 && record.inputs.count > 0 && audioChannels(record.inputs.kinds[0]) > 0;
    // Rounds up to a multiple of four: 1 and 2 become 4, 5 becomes 8.
    const std::int32_t rounded = (channels_ + 3) & ~3;
    state_.reset(zeroedFloats(rounded));
    coefficients_.reset(zeroedFloats(rounded));
    // With 48000 and a shift of 1 the rate is 96000, which gives a coefficient of about 0.999167.
    const float rate = float(record.format.sampleRate << record.rateShift);
    const float d = 1.0f - 40.0f / rate;
    std::fill_n(coefficients_.get(), channels_, d * d);
}

void LossyIntegratorProcessor::reset() noexcept
{
    if (state_)
        std::fill_n(state_.get(), (channels_ + 3) & ~3, 0.0f);
}

ProcessFunction LossyIntegratorProcessor::getProcessFunction()
{
    if (!runs_)
        return {};
    return ProcessFunction::of<&LossyIntegratorProcessor::process>(this);
}

// One pass with the state in locals; Channels 0 stands for any count. The input is read at its
// stride (a constant repeats its frame); a narrower input repeats its first channel.
template <std::int32_t Channels>
void LossyIntegratorProcessor::integrate(const AudioBuffer& in, AudioBuffer& out,
                                         std::int32_t frames) noexcept
{
    // An array of length zero is not valid C++, so the generic version declares one element,
    // though it never enters the branch that uses it.
    constexpr std::int32_t maxChannels = Channels ? Channels : 1;
    const std::int32_t channels = Channels ? Channels : channels_;
    const float* x = in.data();
    float* o = out.data();
    const std::int32_t stride = in.stride;
    const std::int32_t inChannels = in.channels;
    // The fixed loop needs an input channel for each output channel; narrower inputs and the
    // generic version go channel by channel below.
    if (Channels && inChannels >= Channels) {
        float y[maxChannels];
        float c[maxChannels];
        for (std::int32_t k = 0; k < Channels; ++k) {
            y[k] = state_[k];
            c[k] = coefficients_[k];
        }
        for (std::int32_t i = 0; i < frames; ++i)
            for (std::int32_t k = 0; k < Channels; ++k) {
                // A constant has stride 0, so the same frame is added each time.
                y[k] = c[k] * y[k] + x[i * stride + k];
                o[i * Channels + k] = y[k];
            }
        for (std::int32_t k = 0; k < Channels; ++k)
            state_[k] = y[k];
    } else {
        for (std::int32_t k = 0; k < channels; ++k) {
            float y = state_[k];
            const float c = coefficients_[k];
            const std::int32_t from = k < inChannels ? k : 0;
            for (std::int32_t i = 0; i < frames; ++i) {
                y = c * y + x[i * stride + from];
                o[i * channels + k] = y;
            }
            state_[k] = y;
        }
    }
    // The output is marked as a per-frame signal even for constant input, because the sum changes
    // from frame to frame.
    out.stride = channels;
}

void LossyIntegratorProcessor::process(const BlockContext& context) noexcept
{
    // The silence may be narrower than the output, since integrate then repeats its first channel.
    AudioBuffer& out = *ownAudioBuffer(outports_[0].get());
    const AudioBuffer& in =
        *inputOrSilence(*inports_[0], channels_ == 1 ? silentMonoOutport() : silentStereoOutport());
    switch (channels_) {
    case 1:
        integrate<1>(in, out, context.frames);
        break;
    case 2:
        integrate<2>(in, out, context.frames);
        break;
    case 4:
        integrate<4>(in, out, context.frames);
        break;
    default:
        integrate<0>(in, out, context.frames);
    }
}

} // namespace engine

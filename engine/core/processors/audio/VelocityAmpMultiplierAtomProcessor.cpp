/*
 * Turns velocity and amount into a gain and multiplies the signal by it. The work goes in three
 * steps through two scratch buffers: a natural-log exponent, its exponential, then the product
 * with the input. When both controls are constant, the exponent is a single value marked constant.
 */
#include "engine/core/processors/audio/VelocityAmpMultiplierAtomProcessor.h"

#include "engine/core/dsp/AudiobufferOperations.h"
#include "engine/core/graph/BlockContext.h"

namespace engine {

VelocityAmpMultiplierAtomProcessor::VelocityAmpMultiplierAtomProcessor(const ProcessorCreationRecord& record,
                                                                       const ProcessorCreationParameters&)
    : FixedAudioPortsProcessor<3>(record), exponent_(record.format.blockSize << record.rateShift, 1),
      gain_(record.format.blockSize << record.rateShift, 1)
{
}

ProcessFunction VelocityAmpMultiplierAtomProcessor::getProcessFunction()
{
    if (output()->channels == 0)
        return {};
    return ProcessFunction::of<&VelocityAmpMultiplierAtomProcessor::process>(this);
}

void VelocityAmpMultiplierAtomProcessor::process(const BlockContext& context) noexcept
{
    // ln(10) / 20 turns decibels into a natural exponent, so that exp can stand in for a power of
    // ten.
    constexpr float ln10Over20 = 0.115129255f;
    const AudioBuffer& velocity = *input(1);
    const AudioBuffer& amount = *input(2);
    AudioBuffer& exponent = *exponent_.buffer();
    AudioBuffer& gain = *gain_.buffer();
    const auto frames = std::uint32_t(context.frames);
    if (velocity.isConstant() && amount.isConstant()) {
        // Velocity 0.5 with amount 20 gives −0.5 × 20 × 0.1151 = −1.151, a gain of about 0.316 or
        // −10 dB.
        exponent.data()[0] = (velocity.data()[0] - 1) * amount.data()[0] * ln10Over20;
        exponent.makeConstant();
    } else {
        for (std::int32_t i = 0; i < context.frames; ++i)
            exponent.data()[i] =
                (velocity.data()[i * velocity.stride] - 1) * amount.data()[i * amount.stride] * ln10Over20;
        exponent.stride = 1;
    }
    AudiobufferOperations::exp(&gain, &exponent, frames);
    AudioBuffer& out = *output();
    // The gain has one channel, so a stereo signal needs the operation that applies one gain to
    // both sides.
    if (out.channels == 2 && input(0)->channels == 2)
        AudiobufferOperations::multiplyStereoByMono(&out, input(0), &gain, frames);
    else
        AudiobufferOperations::multiply(&out, &gain, input(0), frames);
}

} // namespace engine

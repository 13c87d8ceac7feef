/*
 * Fills the output with random values from a generator whose state runs on between slices. The
 * seed comes from the object's address and the voice index, so it belongs to this instance.
 */
#include "engine/core/processors/audio/NoiseProcessor.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/core/processors/OscillatorMath.h"

#include "signal/fft/FftReal.h"

namespace engine {

NoiseProcessor::NoiseProcessor(const ProcessorCreationRecord& record,
                               const ProcessorCreationParameters& parameters)
    : FixedAudioPortsProcessor<0>(record), seed_(oscillator::seedFor(this, parameters.voiceIndex)),
      state_(seed_)
{
}

ProcessFunction NoiseProcessor::getProcessFunction()
{
    if (output()->channels == 0)
        return {};
    return ProcessFunction::of<&NoiseProcessor::process>(this);
}

void NoiseProcessor::process(const BlockContext& context) noexcept
{
    AudioBuffer& out = *output();
    // The call advances state_, so the next slice continues the sequence; an empty slice leaves it
    // untouched.
    if (context.frames > 0)
        simdRandUniform(out.data(), context.frames * out.channels, -1.0f, 1.0f, &state_);
    out.stride = out.channels;
}

} // namespace engine

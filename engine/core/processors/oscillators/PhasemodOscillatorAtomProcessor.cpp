/*
 * Renders a phase-modulated sine into one outport, keeping the phase as a wrapping 32-bit integer.
 * getProcessFunction checks the port counts and the output buffer that process later uses without
 * checking. process works on a local copy of phase_ and stores it back for the next block; the
 * modulation offsets each sample but is never accumulated in the phase.
 */
#include "engine/core/processors/oscillators/PhasemodOscillatorAtomProcessor.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/core/processors/InputBuffers.h"
#include "engine/core/processors/OscillatorMath.h"

#include <algorithm>
#include <cmath>

namespace engine {

using namespace oscillator;

PhasemodOscillatorAtomProcessor::PhasemodOscillatorAtomProcessor(
    const ProcessorCreationRecord& record, const ProcessorCreationParameters& parameters)
{
    createPorts(record, parameters);
}

ProcessFunction PhasemodOscillatorAtomProcessor::getProcessFunction()
{
    if (outports_.empty() || inports_.size() < 2 || !ownAudioBuffer(outports_[0].get()))
        return {};
    return ProcessFunction::of<&PhasemodOscillatorAtomProcessor::process>(this);
}

void PhasemodOscillatorAtomProcessor::process(const BlockContext& context) noexcept
{
    AudioBuffer& out = *ownAudioBuffer(outports_[0].get());
    const AudioBuffer& frequency = *audioInputOf(inports_[0].get());
    const AudioBuffer& modulation = *audioInputOf(inports_[1].get());
    const std::int32_t n = context.frames;
    const std::int32_t channels = out.channels;
    const double scale = phaseUnitsPerCycle * (1.0 / context.sampleRate);
    float* o = out.data();
    std::uint32_t phase = phase_;
    for (std::int32_t k = 0; k < n; k += 4) {
        const std::uint32_t step = phaseStep(double(monoAt(frequency, k)) * scale);
        const std::int32_t group = std::min(4, n - k);
        for (std::int32_t l = 0; l < group; ++l) {
            const double m = std::round(double(monoAt(modulation, k + l)) * 268435456.0); // 2^28
            // The shift takes 2^28 units per cycle to the phase's 2^32 and drops whole cycles at
            // the top: a modulation of 0.25 gives 2^26, then 2^30, a quarter cycle.
            const std::uint32_t offset = phaseStep(m) << 4;
            const float y =
                refinedSine(parabolicSine(std::int32_t(phase + std::uint32_t(l) * step + offset)));
            for (std::int32_t c = 0; c < channels; ++c)
                o[(k + l) * channels + c] = y;
        }
        // With n = 6 the groups have 4 and 2 frames, so the phase moves by four of the first step
        // and two of the second.
        phase += std::uint32_t(group) * step;
    }
    phase_ = phase;
    out.stride = channels;
}

} // namespace engine

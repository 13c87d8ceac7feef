/*
 * Generates a sine from a wrapping 32-bit phase, with the quality chosen outside the sample loop.
 * getProcessFunction picks one of two entry points, which call the same render template with
 * refinement off or on. phase_ is shared by both, so changing quality between blocks keeps the
 * phase continuous.
 */
#include "engine/core/processors/oscillators/SineOscillatorProcessor.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/processors/InputBuffers.h"
#include "engine/core/processors/OscillatorMath.h"

namespace engine {

using namespace oscillator;

SineOscillatorProcessor::SineOscillatorProcessor(const ProcessorCreationRecord& record,
                                                 const ProcessorCreationParameters& parameters,
                                                 bool highQuality)
    : highQuality_(highQuality)
{
    createPorts(record, parameters);
}

void SineOscillatorProcessor::applyAttribute(std::int32_t command, Arguments* arguments)
{
    if (command != setHighQuality || !arguments || arguments->count() < 1)
        return;
    highQuality_ = arguments->boolAt(0);
    // The quality is fixed in the chosen routine and not tested in render, so without this call
    // the new flag would have no effect on a routine already handed out.
    refreshProcessFunction(this);
}

ProcessFunction SineOscillatorProcessor::getProcessFunction()
{
    if (outports_.empty() || !ownAudioBuffer(outports_[0].get()))
        return {};
    return highQuality_ ? ProcessFunction::of<&SineOscillatorProcessor::processHighQuality>(this)
                        : ProcessFunction::of<&SineOscillatorProcessor::process>(this);
}

void SineOscillatorProcessor::process(const BlockContext& context) noexcept
{
    render<false>(context);
}

void SineOscillatorProcessor::processHighQuality(const BlockContext& context) noexcept
{
    render<true>(context);
}

template <bool Refined> void SineOscillatorProcessor::render(const BlockContext& context) noexcept
{
    AudioBuffer& out = *ownAudioBuffer(outports_[0].get());
    const AudioBuffer& frequency = *audioInputOf(inports_.empty() ? nullptr : inports_[0].get());
    const std::int32_t n = context.frames;
    const std::int32_t channels = out.channels;
    const double scale = (1.0 / context.sampleRate) * phaseUnitsPerCycle;
    float* o = out.data();
    std::uint32_t phase = phase_;
    // Refined is a template parameter, so the choice costs no test per sample at run time.
    const auto sample = [](std::uint32_t p) noexcept {
        const float y = parabolicSine(std::int32_t(p));
        return Refined ? refinedSine(y) : y;
    };
    if (frequency.isConstant()) {
        // At 48000 frames per second, 12000 Hz gives a step of 2^30, and the phase wraps to its
        // start after four frames. The varying path uses the same formula, so the pitch is the
        // same whichever path a block takes.
        const std::uint32_t step = phaseStep(double(frequency.data()[0]) * scale);
        if (channels == 1) {
            for (std::int32_t i = 0; i < n; ++i, phase += step)
                o[i] = sample(phase);
        } else {
            // The phase steps once per frame, outside the channel loop, so every channel of a
            // frame gets the same sample.
            for (std::int32_t i = 0; i < n; ++i, phase += step)
                for (std::int32_t c = 0; c < channels; ++c)
                    o[i * channels + c] = sample(phase);
        }
    } else {
        const float* f = frequency.data();
        const std::int32_t stride = frequency.stride;
        for (std::int32_t i = 0; i < n; ++i) {
            const float y = sample(phase);
            for (std::int32_t c = 0; c < channels; ++c)
                o[i * channels + c] = y;
            // Stepping after the output makes a frame's frequency take effect from the next frame
            // on, as in the constant path.
            phase += phaseStep(double(f[i * stride]) * scale);
        }
    }
    phase_ = phase;
    // A stride equal to the channel count marks the buffer as a signal with its own data for each
    // frame.
    out.stride = channels;
}

} // namespace engine

/*
 * Plays a decaying sine started by events, merging the strike list into the frame loop in time
 * order. The step and the decay coefficient are costly to derive, so they are cached with the
 * inputs they came from and checked only at intervals. Phase, amplitude and the update countdown
 * carry over between blocks, and a block that is silent and has no strikes skips the loop.
 */
#include "engine/core/processors/oscillators/SineResonatorAtomProcessor.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/processors/InputBuffers.h"
#include "engine/core/processors/OscillatorMath.h"

#include <cmath>

namespace engine {

using namespace oscillator;

// The output has room for the block size times 2^rateShift: a block of 64 with a shift of 2 needs
// 256 frames.
SineResonatorAtomProcessor::SineResonatorAtomProcessor(const ProcessorCreationRecord& record,
                                                       const ProcessorCreationParameters&,
                                                       bool exponentialPitch)
    : output_(record.format.blockSize << record.rateShift, 1), exponentialPitch_(exponentialPitch)
{
}

Inport* SineResonatorAtomProcessor::getInport(std::int32_t port)
{
    switch (port) {
    case 0:
        return &strikes_;
    case 1:
        return &frequency_;
    case 2:
        return &decay_;
    default:
        return nullptr;
    }
}

void SineResonatorAtomProcessor::applyAttribute(std::int32_t command, Arguments* arguments)
{
    if (command == setExponentialPitch && arguments && arguments->count() >= 1)
        exponentialPitch_ = arguments->boolAt(0);
}

void SineResonatorAtomProcessor::deactivate()
{
    // The cached step and coefficient stay, together with the inputs they were derived from, so
    // they still match on the next run.
    phase_ = 0;
    amplitude_ = 0;
}

ProcessFunction SineResonatorAtomProcessor::getProcessFunction()
{
    return ProcessFunction::of<&SineResonatorAtomProcessor::process>(this);
}

void SineResonatorAtomProcessor::process(const BlockContext& context) noexcept
{
    AudioBuffer& out = *output_.buffer();
    const AnyEvents strikes(strikes_);
    if (strikes.count == 0 && amplitude_ < 1.5259e-5f) {
        amplitude_ = 0;
        // A constant needs only its first frame written.
        out.data()[0] = 0;
        out.makeConstant();
        return;
    }
    const AudioBuffer& frequency = *audioInputOf(&frequency_);
    const AudioBuffer& decay = *audioInputOf(&decay_);
    const std::int32_t n = context.frames;
    const double rate = context.sampleRate;
    float* o = out.data();
    std::int32_t next = 0; // the next strike to apply
    for (std::int32_t j = 0; j < n; ++j) {
        // The countdown is a member, so the 8-frame spacing continues across blocks whose length
        // is not a multiple of 8.
        if (framesToUpdate_ <= 0) {
            framesToUpdate_ = 8;
            const float f = monoAt(frequency, j);
            if (f != lastFrequency_) {
                lastFrequency_ = f;
                // Note 69 is 440 Hz and 12 notes double it, so 81 gives 880 Hz.
                const double hz =
                    exponentialPitch_ ? 440.0 * std::exp2((double(f) - 69.0) / 12.0) : double(f);
                step_ = phaseStep(hz * phaseUnitsPerCycle / rate);
            }
            const float d = monoAt(decay, j);
            if (d != lastDecay_) {
                lastDecay_ = d;
                const double frames = double(d) * rate;
                // Multiplying by this once per frame reaches 0.01, or -40 dB, after the decay
                // time: 0.5 s at 48000 is 24000 frames and a coefficient of about 0.99981.
                coefficient_ = frames > 0 ? float(std::pow(0.01, 1.0 / frames)) : 0.0f;
            }
        }
        --framesToUpdate_;
        // Event times count 1/256 of a frame, so a strike at time 300 lands on frame 2, as 512 is
        // the first multiple of 256 above it. At most one strike is applied per frame; a second
        // one at the same time takes the next frame. The 64-bit product cannot overflow.
        if (next < strikes.count && std::int64_t(j) * 256 > std::int64_t(strikes.timeAt(next))) {
            amplitude_ = strikes.valueAt(next++);
            phase_ = 1u << 30;
        }
        phase_ += step_;
        o[j] = parabolicSine(std::int32_t(phase_)) * amplitude_;
        // Decaying after the output gives the frame of a strike its full amplitude.
        amplitude_ *= coefficient_;
    }
    if (next < strikes.count)
        amplitude_ = strikes.valueAt(strikes.count - 1);
    // Turns the buffer back into a signal after a silent block made it constant.
    out.stride = 1;
}

} // namespace engine

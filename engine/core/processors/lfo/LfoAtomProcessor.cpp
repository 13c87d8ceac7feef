/*
 * Produces a control signal as short linear ramps. When the countdown in framesToEvaluation_ runs
 * out, process moves phase_, gets a target from lfo::shapeValue and sets a slope, which later
 * frames add to current_. This state lives in members, so a ramp can span several calls.
 */
#include "engine/core/processors/lfo/LfoAtomProcessor.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/processors/InputBuffers.h"
#include "engine/core/processors/OutputChannels.h"
#include "engine/core/processors/lfo/TransportHistory.h"

#include <algorithm>
#include <cmath>

namespace engine {

// seed_ is declared before random_, so it is set when random_ is built from it.
LfoAtomProcessor::LfoAtomProcessor(const ProcessorCreationRecord& record,
                                   const ProcessorCreationParameters& parameters, const LfoSettings& settings)
    : output_(record.format.blockSize << record.rateShift, signalOutputChannels(record)),
      bipolar_(settings.bipolar), delay_(settings.transportTimeAlignmentDelay),
      seed_(oscillator::seedFor(this, parameters.voiceIndex)), random_(seed_)
{
    random_.reset();
}

// Polarity and delay survive. Rebuilding from seed_ comes first because the source's own reset()
// starts from its generator's present state; this way each reset gives the same sequence.
void LfoAtomProcessor::reset() noexcept
{
    phase_ = 0;
    current_ = increment_ = 0;
    framesToEvaluation_ = 0;
    lastShape_ = 0;
    random_ = lfo::SmoothRandom(seed_);
    random_.reset();
}

Inport* LfoAtomProcessor::getInport(std::int32_t port)
{
    Inport* const ports[] = {&rate_, &shape_, &retrigger_, &sync_, &phaseOffset_, &freeRunning_};
    return port >= 0 && port < 6 ? ports[port] : nullptr;
}

void LfoAtomProcessor::applyAttribute(std::int32_t command, Arguments* arguments)
{
    if (!arguments || arguments->count() < 1)
        return;
    if (command == setBipolar)
        bipolar_ = arguments->boolAt(0);
    else if (command == setTransportTimeAlignmentDelay)
        delay_ = arguments->int32At(0);
}

ProcessFunction LfoAtomProcessor::getProcessFunction()
{
    return ProcessFunction::of<&LfoAtomProcessor::process>(this);
}

void LfoAtomProcessor::process(const BlockContext& context) noexcept
{
    const std::int32_t n = context.frames;
    const AudioBuffer& rate = *audioInputOf(&rate_);
    const AudioBuffer& offset = *audioInputOf(&phaseOffset_);
    lastShape_ = lastValue<IntEvent>(shape_, lastShape_);
    const bool synced = lastValue<BoolEvent>(sync_, false);
    const bool freeRunning = lastValue<BoolEvent>(freeRunning_, false);
    const oscillator::AnyEvents retriggers(retrigger_);
    const double perEvaluation = double(framesPerEvaluation) / context.sampleRate;

    AudioBuffer& out = *output_.buffer();
    const std::int32_t channels = out.channels;
    float* o = out.data();
    out.stride = channels;
    std::int32_t next = 0;
    bool jump = false;
    for (std::int32_t j = 0; j < n; ++j) {
        // Event times count 1/256 frames: 2560 >> 8 is frame 10. Clearing the countdown forces an
        // evaluation in this same frame, so jump never has to outlive the call.
        while (next < retriggers.count && (retriggers.timeAt(next) >> 8) <= j) {
            ++next;
            phase_ = 0;
            random_.next();
            framesToEvaluation_ = 0;
            jump = true;
        }
        if (framesToEvaluation_ <= 0) {
            const double r = monoAt(rate, j);
            if (!synced) {
                phase_ += r * perEvaluation;
            } else {
                // Frames back from the slice's last one: with n = 64 and a delay of 3, frame 0
                // looks back 66.
                const std::int32_t k = std::max(0, n - 1 + delay_ - j);
                const lfo::TransportMoment moment = lfo::transportBefore(context, k);
                if (!moment.playing || freeRunning) {
                    phase_ += context.tempo / 60.0 * r * perEvaluation;
                } else if (r > 0) {
                    const double x = r * moment.beat;
                    const double fraction = x - std::floor(x);
                    // A fraction below the old phase means a new cycle; the extra 1 makes the wrap
                    // below draw a random value. From 0.9 to 0.1 gives 1.1, then 0.1.
                    phase_ = fraction + (fraction < phase_ ? 1.0 : 0.0);
                }
            }
            if (phase_ >= 1) {
                phase_ -= 1;
                random_.next();
            }
            const double p = double(monoAt(offset, j)) + phase_;
            const double c = std::floor(p);
            // Clamped first, since casting an out-of-range double is undefined. Phase 0.5 plus
            // offset 0.75 gives cycle 1 and f = 0.25.
            random_.cycleOffset = std::isfinite(c) ? std::int32_t(std::clamp(c, -1e6, 1e6)) : 0;
            const double f = std::isfinite(c) ? p - c : 0.0;
            float v = lfo::shapeValue(lastShape_, f, random_.cycleOffset, random_);
            if (bipolar_)
                v = v * 2 - 1;
            if (jump) {
                current_ = v;
                increment_ = 0;
                jump = false;
            } else {
                // The factor is 1 / framesPerEvaluation and must change with it.
                increment_ = (v - current_) * 0.015625f;
            }
            framesToEvaluation_ = framesPerEvaluation;
        }
        for (std::int32_t ch = 0; ch < channels; ++ch)
            o[j * channels + ch] = current_;
        --framesToEvaluation_;
        // Added after the write, so a target is first output 64 frames after its evaluation.
        current_ += increment_;
    }
}

} // namespace engine

/*
 * Turns a filter type, a frequency, a gain and a Q into biquad coefficients and sends them as
 * events when one of them changed. The process method reads the inports, samples the control
 * signals at spaced check frames and passes them to the static computeCoefficients, whose result
 * must pass isFinite before it is pushed. The last values seen, the countdown to the next check
 * and the flag for the first event outlive a slice, so the spacing of checks runs on across slice
 * borders. The constructor decides whether the ports fit; if they do not, getProcessFunction gives
 * an empty function.
 */
#include "engine/core/processors/filters/BiquadCoeffProcessor.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/EventOutport.h"
#include "engine/core/processors/InputBuffers.h"

#include "base/core/Assertion.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace engine {

namespace {

enum CoefficientInports { typeInport, frequencyInport, gainInport, qInport, coefficientInportTotal };

// The defaults (b0 = 1, the rest 0) give y = x, while a zero b0 as well gives silence. They stand
// in where a filter would pass everything or nothing.
constexpr BiquadCoefficients identityCoefficients{};
constexpr BiquadCoefficients zeroCoefficients{0, 0, 0, 0, 0};

// {a0, a1, a2, b0, b1, b2} divided by a0.
BiquadCoefficients normalised(double a0, double a1, double a2, double b0, double b1, double b2) noexcept
{
    return {a1 / a0, a2 / a0, b0 / a0, b1 / a0, b2 / a0};
}

void reportUnknownType(std::int32_t type)
{
    // The report builds strings; skip even that while assertions are off.
    if (!base::core::assertionsEnabled.load(std::memory_order_relaxed))
        return;
    const std::string message = "Illegal state: Unknown FilterType: " + std::to_string(type);
    reportProcessorFault(base::core::String(message.c_str()), __FILE__, __LINE__);
}

} // namespace

bool BiquadCoefficients::isFinite() const noexcept
{
    return std::isfinite(a1) && std::isfinite(a2) && std::isfinite(b0) && std::isfinite(b1) &&
           std::isfinite(b2);
}

BiquadCoefficients BiquadCoeffProcessor::computeCoefficients(double frequency, double gain, double q,
                                                             std::int32_t type, double sampleRate)
{
    constexpr double pi = std::numbers::pi;
    // Both limits are written so that NaN, for which every comparison is false, takes the fallback
    // value.
    frequency = frequency > 0 ? frequency : 0;
    q = q > minimumQ ? q : minimumQ;
    const auto filter = static_cast<FilterType>(type);
    const bool usesGain = filter == FilterType::peaking || filter == FilterType::peakingAlias ||
                          filter == FilterType::lowShelf || filter == FilterType::highShelf;
    // At gain 1 numerator and denominator would be equal anyway; returning here makes the result
    // exact instead of nearly the identity.
    if (gain == 1.0 && usesGain)
        return identityCoefficients;
    const double w = 2 * pi * frequency / sampleRate;
    // A frequency above half the rate gives more than π: 30000 Hz at 48000 gives 1.25π, which is
    // limited to π.
    const double limited = std::min(w, pi);
    switch (filter) {
    case FilterType::lowpass: {
        // At π the formula gives 1, 2, 1 above and below the fraction, which cancels, so the
        // identity carries on from there without a jump. The highpass numerator reaches 0 at π,
        // hence its zeros.
        if (w > pi)
            return identityCoefficients;
        const double c = std::cos(w), alpha = std::sin(w) / (2 * q);
        return normalised(1 + alpha, -2 * c, 1 - alpha, (1 - c) / 2, 1 - c, (1 - c) / 2);
    }
    case FilterType::highpass: {
        if (w > pi)
            return zeroCoefficients;
        const double c = std::cos(w), alpha = std::sin(w) / (2 * q);
        return normalised(1 + alpha, -2 * c, 1 - alpha, (1 + c) / 2, -(1 + c), (1 + c) / 2);
    }
    case FilterType::bandpass: {
        // The angle itself is used in alpha: at π its sine would be 0 and take b0 and b2 with it.
        const double c = std::cos(limited), alpha = limited / (2 * q);
        return normalised(1 + alpha, -2 * c, 1 - alpha, alpha, 0, -alpha);
    }
    case FilterType::allpass: {
        if (w < 0 || w > pi)
            return identityCoefficients;
        const double c = std::cos(w), alpha = w / (2 * q);
        // The numerator is the denominator in reverse order, which keeps the magnitude at 1 and
        // changes only the phase.
        return normalised(1 + alpha, -2 * c, 1 - alpha, 1 - alpha, -2 * c, 1 + alpha);
    }
    case FilterType::peaking:
    case FilterType::peakingAlias: {
        // At the centre frequency the response is (alpha * a) / (alpha / a) = a², so a is the root
        // of the gain: gain 4 gives a = 2 and a peak of 4.
        const double a = std::sqrt(gain), c = std::cos(limited), alpha = std::sin(limited) / (2 * q);
        return normalised(1 + alpha / a, -2 * c, 1 - alpha / a, 1 + alpha * a, -2 * c, 1 - alpha * a);
    }
    case FilterType::notch: {
        const double c = std::cos(w), alpha = w / (2 * q);
        return normalised(1 + alpha, -2 * c, 1 - alpha, 1, -2 * c, 1);
    }
    case FilterType::lowShelf: {
        // With a = √gain the response is a² at 0 Hz and 1 at half the rate; highShelf swaps the
        // two ends.
        const double a = std::sqrt(gain), c = std::cos(limited), beta = 2 * std::sqrt(a) * limited / (2 * q);
        return normalised((a + 1) + (a - 1) * c + beta, -2 * ((a - 1) + (a + 1) * c),
                          (a + 1) + (a - 1) * c - beta, a * ((a + 1) - (a - 1) * c + beta),
                          2 * a * ((a - 1) - (a + 1) * c), a * ((a + 1) - (a - 1) * c - beta));
    }
    case FilterType::highShelf: {
        const double a = std::sqrt(gain), c = std::cos(limited), beta = 2 * std::sqrt(a) * limited / (2 * q);
        return normalised((a + 1) - (a - 1) * c + beta, 2 * ((a - 1) - (a + 1) * c),
                          (a + 1) - (a - 1) * c - beta, a * ((a + 1) + (a - 1) * c + beta),
                          -2 * a * ((a - 1) + (a + 1) * c), a * ((a + 1) + (a - 1) * c - beta));
    }
    }
    reportUnknownType(type);
    return zeroCoefficients;
}

BiquadCoeffProcessor::BiquadCoeffProcessor(const ProcessorCreationRecord& record,
                                           const ProcessorCreationParameters& parameters)
{
    createPorts(record, parameters);
    // The count is tested first, so kinds[0] is read only when there is an outport.
    supported_ = inportCount() == coefficientInportTotal && outportCount() == 1 &&
                 record.outputs.kinds[0] == PortKind::biquadParameter;
    if (!supported_)
        reportProcessorFault(base::core::String("Not implemented"), __FILE__, __LINE__);
}

ProcessFunction BiquadCoeffProcessor::getProcessFunction()
{
    return supported_ ? ProcessFunction::of<&BiquadCoeffProcessor::process>(this) : ProcessFunction{};
}

void BiquadCoeffProcessor::process(const BlockContext& context)
{
    auto& output = static_cast<DiscreteParameterOutport&>(*outports_[0]);
    // Stands before the early returns, so slices that compute nothing go through it too.
    output.carryLastValue();
    const AudioBuffer& frequency = *audioInputOf(inports_[frequencyInport].get());
    const AudioBuffer& gain = *audioInputOf(inports_[gainInport].get());
    const AudioBuffer& q = *audioInputOf(inports_[qInport].get());
    const EventsOf<IntEvent> types(inports_[typeInport].get());

    // In a constant buffer frame 0 speaks for the slice. Clearing the countdown lets the next
    // change be seen at once: an event at frame 0 of a 256-frame slice leaves 257, which would
    // otherwise delay it.
    if (frequency.isConstant() && gain.isConstant() && q.isConstant() &&
        frequency.data()[0] == lastFrequency_ && gain.data()[0] == lastGain_ && q.data()[0] == lastQ_ &&
        types.count == 1 && filterTypeOf(types.events[0].value) == lastType_) {
        countdown_ = 0;
        return;
    }
    // The last type event holds for the whole slice, whatever its time.
    const std::int32_t type = types.count > 0 ? filterTypeOf(types.events[types.count - 1].value) : lastType_;
    if (type < 0)
        return; // no type known yet
    auto& events = output.writable<BiquadEvent>();
    for (std::int32_t i = 0; i < context.frames; ++i) {
        // The countdown skips 512 frames and the check falls on the one after, so checks come at
        // frames 0, 513, 1026.
        if (countdown_ > 0) {
            --countdown_;
            continue;
        }
        const float f = monoAt(frequency, i), g = monoAt(gain, i), qi = monoAt(q, i);
        // The inputs are stored even if their coefficients turn out not finite, so the same bad
        // values are not computed again at each check.
        if (f != lastFrequency_ || g != lastGain_ || qi != lastQ_ || type != lastType_) {
            lastFrequency_ = f;
            lastGain_ = g;
            lastQ_ = qi;
            lastType_ = type;
            const BiquadCoefficients c = computeCoefficients(f, g, qi, type, context.sampleRate);
            // Coefficients that are not finite would poison every filter that takes them.
            if (c.isFinite()) {
                // Event times count 256 per frame. The ramp stays 0 until an event has really been
                // sent, not merely computed.
                events.push({i * 256, first_ ? 0 : checkInterval, c.a1, c.a2, c.b0, c.b1, c.b2});
                first_ = false;
            }
        }
        countdown_ = checkInterval;
    }
}

} // namespace engine

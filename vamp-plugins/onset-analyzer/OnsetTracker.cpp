#include "OnsetTracker.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace onset_analyzer {

namespace {

constexpr float slowCoefficient = 0.002f;
constexpr float fastRisingCoefficient = 0.004f;
constexpr float fastFallingCoefficient = 0.002f;
constexpr std::int32_t delaySteps = 100;   // the short mean is compared 100 steps late
constexpr std::int32_t extraSteps = 16;    // further steps between a rise's start and its report
constexpr std::int32_t searchSteps = 1000; // how far back the start of a rise is looked for
constexpr float minimumSlope = 0.0002f;
constexpr float flatness = 0.0001f;
constexpr float valueCap = 2.0f;

std::uint32_t wholeRate(float sampleRate)
{
    return sampleRate >= 2.0f ? static_cast<std::uint32_t>(sampleRate) : 1u;
}

} // namespace

double decibelsToAmplitude(double decibels)
{
    return std::pow(10.0, decibels * 0.05);
}

OnsetTracker::OnsetTracker(float sampleRate)
    : sampleRate_(sampleRate), rate_(wholeRate(sampleRate)),
      noiseFloorAmplitude_(static_cast<float>(decibelsToAmplitude(-60.0))),
      lastOnsetTime_(Vamp::RealTime::frame2RealTime(-1, rate_))
{
}

void OnsetTracker::setNoiseFloor(double decibels) noexcept
{
    if (std::isfinite(decibels))
        noiseFloorAmplitude_ =
            std::max(static_cast<float>(decibelsToAmplitude(decibels)), minimumNoiseFloorAmplitude);
}

void OnsetTracker::reset()
{
    // Everything that carries from step to step starts over, the last onset time included: a run
    // after a reset must not lose the onsets before the previous run's last one.
    OnsetTracker fresh(sampleRate_);
    fresh.raiseThreshold_ = raiseThreshold_;
    fresh.noiseFloorAmplitude_ = noiseFloorAmplitude_;
    *this = std::move(fresh);
}

float OnsetTracker::followEnvelopes(const std::array<float, bands>& bandSamples) noexcept
{
    std::array<float, bands> ratio{};
    for (std::int32_t b = 0; b < bands; ++b) {
        const float level = std::max(std::abs(bandSamples[b]), noiseFloorAmplitude_);
        slowEnvelope_[b] = slowEnvelope_[b] * (1.0f - slowCoefficient) + slowCoefficient * level;
        const float c = fastEnvelope_[b] < level ? fastRisingCoefficient : fastFallingCoefficient;
        fastEnvelope_[b] = fastEnvelope_[b] * (1.0f - c) + c * level;
        ratio[b] = fastEnvelope_[b] / slowEnvelope_[b];
    }
    // One logarithm serves the four bands.
    return std::log((ratio[0] * ratio[2]) * (ratio[1] * ratio[3]));
}

void OnsetTracker::analyseStep(float x, Vamp::RealTime stepTime, Vamp::Plugin::FeatureSet& features)
{
    ++steps_;
    lastStepTime_ = stepTime;

    const float shortMean = shortMean_.push(x);
    const float delayed = delayRing_.behind(delaySteps);
    delayRing_.push(shortMean);

    // The baseline ring takes each value and then its first mean, so it holds both interleaved.
    const float firstMean = baselineMean_.push(x);
    const float baseline = baselineMean_.push(firstMean);
    const float previous = baselineHistory_.behind(1);
    const float beforePrevious = baselineHistory_.behind(2);
    baselineHistory_.push(baseline);

    const bool peak = previous > baseline && previous > beforePrevious;
    const bool trough = baseline > previous && beforePrevious > previous;
    // A steady baseline (digital silence) has no trough, yet it is where the next rise starts
    // from: without a new start the step count would grow through the silence and make any later
    // rise, however steep, look too gentle.
    const bool steady = baseline == previous;
    if (trough || steady) {
        troughValue_ = delayed;
        stepsSinceTrough_ = 0;
    }
    ++stepsSinceTrough_;
    if (!peak)
        return;

    const float rise = delayed - troughValue_;
    const float slope = rise / static_cast<float>(stepsSinceTrough_);
    if (!(rise > raiseThreshold_ * 0.01f && slope > minimumSlope))
        return;

    // Back to where the delayed short mean was at or below half the rise and no longer falling
    // going back. The delay ring's last entry is this step's short mean, so the one of s steps
    // earlier lies s + 1 entries behind; i = 1 reads the delayed value itself.
    const float level = delayed - rise * 0.5f;
    std::int32_t i = 1;
    for (; i <= searchSteps; ++i) {
        const float a = delayRing_.behind(delaySteps + i);
        const float b = delayRing_.behind(delaySteps + i + 1);
        if (a <= level && a - flatness <= b)
            break;
    }
    i = std::min(i, searchSteps);

    const Vamp::RealTime onsetTime =
        stepTime - Vamp::RealTime::frame2RealTime((delaySteps + extraSteps + i) * decimation, rate_);
    if (!(onsetTime > lastOnsetTime_))
        return;
    Vamp::Plugin::Feature feature;
    feature.hasTimestamp = true;
    feature.timestamp = onsetTime;
    feature.hasDuration = false;
    feature.values.push_back(std::min(rise, valueCap));
    features[0].push_back(std::move(feature));
    lastOnsetTime_ = onsetTime;
}

} // namespace onset_analyzer

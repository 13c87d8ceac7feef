#pragma once

#include "vamp-plugins/onset-analyzer/FloatRing.h"

#include <vamp-sdk/Plugin.h>
#include <vamp-sdk/RealTime.h>

#include <array>
#include <cstdint>

namespace onset_analyzer {

// 10^(dB / 20).
double decibelsToAmplitude(double decibels);

// The step state of the onset detector: a slow and a fast envelope per band give one detection
// value per step (every fourth frame); its short mean, delayed by 100 steps, is compared against a
// slow baseline, and each baseline peak that follows a large and steep enough rise becomes an
// onset, placed at the start of that rise. A plain value: copies carry on independently. One
// thread at a time.
class OnsetTracker
{
public:
    static constexpr std::int32_t bands = 4;
    static constexpr std::int32_t decimation = 4; // frames per step

    // sampleRate in Hz; time stamps use it truncated to whole Hz (at least 1).
    explicit OnsetTracker(float sampleRate);

    // Percent of rise of the short mean over its last trough that an onset needs (default 12).
    void setRaiseThreshold(float percent) noexcept { raiseThreshold_ = percent; }
    // Band levels below this (dB, default -60) count as the floor itself. The amplitude is kept at
    // least minimumNoiseFloorAmplitude; a non-finite level is ignored.
    void setNoiseFloor(double decibels) noexcept;
    float noiseFloorAmplitude() const noexcept { return noiseFloorAmplitude_; }

    // The lowest floor amplitude (-700 dB): the first envelope steps take 0.002 of it, which must
    // still be a normal float (about 2e-38); below that they flush to 0 where denormals are
    // flushed, and the ratios become 0 / 0.
    static constexpr float minimumNoiseFloorAmplitude = 1e-35f;

    // Back to the state of construction, the parameters aside.
    void reset();

    // Follows the envelopes with one frame of the four bands and returns the detection value
    // ln of the product of the fast-to-slow ratios.
    float followEnvelopes(const std::array<float, bands>& bandSamples) noexcept;

    // One step: detection value x at time stepTime; an accepted onset goes to output 0 of features.
    void analyseStep(float x, Vamp::RealTime stepTime, Vamp::Plugin::FeatureSet& features);

    std::uint32_t rate() const noexcept { return rate_; }
    std::int64_t steps() const noexcept { return steps_; }
    Vamp::RealTime lastStepTime() const noexcept { return lastStepTime_; }

private:
    float sampleRate_;
    std::uint32_t rate_;
    float raiseThreshold_ = 12.0f;
    float noiseFloorAmplitude_;

    std::array<float, bands> slowEnvelope_{};
    std::array<float, bands> fastEnvelope_{};
    RunningMean shortMean_{24};
    FloatRing delayRing_{65536};
    RunningMean baselineMean_{200};
    FloatRing baselineHistory_{65536};
    float troughValue_ = 0.0f;
    std::int32_t stepsSinceTrough_ = 0;
    Vamp::RealTime lastOnsetTime_;

    std::int64_t steps_ = 0;
    Vamp::RealTime lastStepTime_;
};

} // namespace onset_analyzer

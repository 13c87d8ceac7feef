#pragma once
// The processors of the filter atoms: the biquad coefficient atom's type mapping, the one-pole
// cuts, the moving average and maximum, and the single and nested allpass diffusers.

#include "engine/core/graph/DynamicPortsProcessor.h"
#include "engine/core/processors/FixedAudioPortsProcessor.h"
#include "engine/core/processors/allpass/AllpassDelayLine.h"
#include "engine/core/processors/filters/BiquadCoeffProcessor.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace engine {

// The coefficient processor fed with the atom's filter types ("lowpass" 0, "highpass" 1,
// "bandpass" 2, "peak" 3, "notch" 4, "loshelf" 5, "hishelf" 6, "allpass" 7). A value outside them
// keeps the type (and so the coefficients) sent last.
class BiquadCoefficientAtomProcessor final : public BiquadCoeffProcessor
{
public:
    BiquadCoefficientAtomProcessor(const ProcessorCreationRecord& record,
                                   const ProcessorCreationParameters& parameters = {})
        : BiquadCoeffProcessor(record, parameters)
    {
    }

    // The FilterType code of an atom value; -1 outside the enumeration.
    static std::int32_t codeOf(std::int32_t value) noexcept;
    std::int32_t filterTypeOf(std::int32_t value) override;
};

struct CutSettings
{
    std::int32_t poleCount = 1;
};

// One-pole cuts of 1 to 4 cascaded poles (message 0, int32, clamped): the high-cut
// y = (1 − a) x + a y', a = 2 − cos ω − sqrt((2 − cos ω)² − 1), ω = 2π f / rate from the cutoff's
// first frame; the low-cut its complement, each pole x − (the high-cut of x). Each stage and
// channel (up to 4) keeps its state across slices.
//
// Ports: inport 0 the signal, inport 1 the cutoff in Hz; outport 0 of the record's channels.
class LowOrHighCutAtomProcessor : public DynamicPortsProcessor
{
public:
    static constexpr std::int32_t poleCountMessage = 0;
    static constexpr std::int32_t maxPoles = 4;

    void applyAttribute(std::int32_t messageId, Arguments* arguments) override;
    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context) noexcept;
    void reset() noexcept override { state_ = {}; }

    std::int32_t poleCount() const noexcept { return poles_; }
    float coefficient() const noexcept { return a_; }

protected:
    LowOrHighCutAtomProcessor(const ProcessorCreationRecord& record,
                              const ProcessorCreationParameters& parameters, const CutSettings& settings,
                              bool lowCut);

private:
    float rate_;
    std::int32_t channels_;
    std::int32_t poles_;
    bool lowCut_;
    float a_ = 0;
    float lastCutoff_ = -1;
    std::array<float, maxPoles * 4> state_{}; // stage s, channel c at s * 4 + c
};

class HighCutAtomProcessor final : public LowOrHighCutAtomProcessor
{
public:
    HighCutAtomProcessor(const ProcessorCreationRecord& record, const ProcessorCreationParameters& parameters,
                         const CutSettings& settings = {})
        : LowOrHighCutAtomProcessor(record, parameters, settings, false)
    {
    }
};

class LowCutAtomProcessor final : public LowOrHighCutAtomProcessor
{
public:
    LowCutAtomProcessor(const ProcessorCreationRecord& record, const ProcessorCreationParameters& parameters,
                        const CutSettings& settings = {})
        : LowOrHighCutAtomProcessor(record, parameters, settings, true)
    {
    }
};

// The window of the moving filters: length_in_samples_at_44khz, scaled by the rate's factor.
struct WindowSettings
{
    std::int32_t lengthAt44k = 32;
};

// Floats of a processor's own, 32-byte aligned and zeroed (model thread).
struct OwnedFloats
{
    struct Free
    {
        void operator()(float* p) const noexcept { std::free(p); }
    };
    std::unique_ptr<float[], Free> data;
    explicit OwnedFloats(std::int32_t count);
    float* get() const noexcept { return data.get(); }
};

// The mean of the last N samples of channel 0 (N = length × the rate's factor), O(1) per frame: a
// running sum that is replaced by the exact sum of the window every N frames. The first slice
// after construction or activation fills the window with its first sample (and the running sum
// with N times it). Every output channel carries the mean.
class MovingAverageFilterAtomProcessor final : public FixedAudioPortsProcessor<1>
{
public:
    MovingAverageFilterAtomProcessor(const ProcessorCreationRecord& record,
                                     const ProcessorCreationParameters& parameters = {},
                                     const WindowSettings& settings = {});
    ProcessFunction getProcessFunction() override;
    void activate() override;
    // The window is filled again from the next input, as after construction.
    void reset() noexcept override
    {
        activate();
        write_ = 0;
        sum_ = 0;
    }
    void process(const BlockContext& context) noexcept;

    std::int32_t length() const noexcept { return n_; }

private:
    OwnedFloats ring_;
    std::int32_t mask_;
    std::int32_t n_;
    float reciprocal_;
    std::int32_t write_ = 0;
    bool refill_ = true;
    float sum_ = 0;
    std::int32_t counted_ = 0;
    float exact_ = 0;
};

// The exact maximum of the last N samples of channel 0, the current one included (zeros before N
// samples have come). From N = 9 a partial maximum of the newer samples is rescanned every 8th
// frame and combined with the 8 oldest of the window; shorter windows are scanned whole.
class MovingMaximumFilterAtomProcessor final : public FixedAudioPortsProcessor<1>
{
public:
    MovingMaximumFilterAtomProcessor(const ProcessorCreationRecord& record,
                                     const ProcessorCreationParameters& parameters = {},
                                     const WindowSettings& settings = {});
    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context) noexcept;
    void reset() noexcept override
    {
        std::fill_n(ring_.get(), capacity_ + 8, 0.0f);
        write_ = 0;
        partial_ = 0;
    }

    std::int32_t length() const noexcept { return n_; }

private:
    std::int32_t capacity_;
    OwnedFloats ring_; // capacity_ floats, then 8 mirroring the first 8
    std::int32_t n_;
    std::int32_t write_ = 0;
    float partial_ = 0;
};

struct AllpassSettings
{
    double maxDelayTime = 0.2; // seconds
};

// The line size of the allpass atoms: the power of two at or above rate × max delay time + 100.
std::int32_t allpassCapacity(double rate, double maxDelayTime) noexcept;

// y = (g + z^−D) / (1 + g z^−D) of channel 0, D = the delay input's first frame × rate, clamped to
// 1 .. the line's size; g per frame. Deactivation clears the line.
//
// Ports: inport 0 signal, 1 delay in seconds, 2 gain; outport 0.
class AllpassFilterAtomProcessor final : public FixedAudioPortsProcessor<3>
{
public:
    AllpassFilterAtomProcessor(const ProcessorCreationRecord& record,
                               const ProcessorCreationParameters& parameters = {},
                               const AllpassSettings& settings = {});
    ProcessFunction getProcessFunction() override;
    void deactivate() override;
    void reset() noexcept override { deactivate(); }
    void process(const BlockContext& context) noexcept;

    std::int32_t capacity() const noexcept { return line_.size(); }
    std::int32_t delay() const noexcept { return line_.delay(); }

private:
    float rate_;
    AllpassDelayLine line_;
};

// An inner allpass (delay D2, gain g2) inside the delay path of an outer one (D1, g1), delays from
// the first frames of their inputs, clamped like the single one's.
//
// Ports: inport 0 signal, 1 outer delay, 2 inner delay (seconds), 3 outer gain, 4 inner gain;
// outport 0.
class NestedAllpassFilterAtomProcessor final : public FixedAudioPortsProcessor<5>
{
public:
    NestedAllpassFilterAtomProcessor(const ProcessorCreationRecord& record,
                                     const ProcessorCreationParameters& parameters = {},
                                     const AllpassSettings& settings = {});
    ProcessFunction getProcessFunction() override;
    void deactivate() override;
    void reset() noexcept override { deactivate(); }
    void process(const BlockContext& context) noexcept;

    std::int32_t capacity() const noexcept { return line_.size(); }

private:
    float rate_;
    NestedAllpassDelayLine line_;
};

} // namespace engine

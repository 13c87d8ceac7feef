#pragma once
// The conversion atoms' processors: integer events to audio and to booleans, keys to frequencies,
// beats to seconds, and linear amplitudes to a bounded logarithmic scale. All build their ports
// from the creation record; none allocates while processing.

#include "engine/core/dsp/ParameterSmoother.h"
#include "engine/core/graph/Arguments.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/graph/DynamicPortsProcessor.h"

#include <cstdint>

namespace engine {

struct IntToAudioSettings
{
    double multiplier = 1.0;
    double offset = 0.0;
    bool smoothing = false;
};

// Integer events (inport 0) to audio (outport 0): x = v x multiplier + offset for the value v of
// the slice's last event, smoothed (range 1) when smoothing is on; the value carried in from before
// the processor's first slice is taken too. Messages: 0 the offset (double), 1 the multiplier
// (double), 2 smoothing (bool); other ids are ignored.
class IntToAudioAtomProcessor final : public DynamicPortsProcessor
{
public:
    static constexpr std::int32_t setOffset = 0;
    static constexpr std::int32_t setMultiplier = 1;
    static constexpr std::int32_t setSmoothing = 2;

    IntToAudioAtomProcessor(const ProcessorCreationRecord& record,
                            const ProcessorCreationParameters& parameters,
                            const IntToAudioSettings& settings = {});
    void applyAttribute(std::int32_t messageId, Arguments* arguments) override;
    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context) noexcept;
    void reset() noexcept override
    {
        last_ = 0;
        firstBlock_ = true;
    }

private:
    std::int32_t last_ = 0;
    float multiplier_;
    float offset_;
    bool smoothing_;
    bool firstBlock_ = true;
    ParameterSmoother smoother_;
};

// Integer events (inport 0) to boolean events (outport 0): {time, value != 0} for every event; the
// value carried in from before the slice only until the processor has written its first event.
class IntToBoolAtomProcessor final : public DynamicPortsProcessor
{
public:
    IntToBoolAtomProcessor(const ProcessorCreationRecord& record,
                           const ProcessorCreationParameters& parameters);
    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context) noexcept;
    void reset() noexcept override { firstBlock_ = true; }

private:
    bool firstBlock_ = true;
};

// For every port pair: out = 440 x 2^((key - 69) / 12) through the fast base-2 exponential.
class KeyToFrequencyProcessor final : public DynamicPortsProcessor
{
public:
    KeyToFrequencyProcessor(const ProcessorCreationRecord& record,
                            const ProcessorCreationParameters& parameters);
    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context) noexcept;
};

// Beats (inport 0) to seconds (outport 0) at the slice's tempo: out = in x 60 / tempo.
class BeattimeToTimeAtomProcessor final : public DynamicPortsProcessor
{
public:
    BeattimeToTimeAtomProcessor(const ProcessorCreationRecord& record,
                                const ProcessorCreationParameters& parameters);
    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context) noexcept;
};

struct RangedLogSettings
{
    double rangeInDecibels = 60.0;
};

// For every port pair: -range dB and below give 0, 0 dB and above 1, linear in decibels between:
// out = ln(clamp(x, g, 1)) / -ln g + 1 with g = 10^(-range / 20). A range of 0 dB gives 1 for
// inputs of at least 1, else 0. The range follows only a rebuilt processor.
class LinearToRangedLogAtomProcessor final : public DynamicPortsProcessor
{
public:
    LinearToRangedLogAtomProcessor(const ProcessorCreationRecord& record,
                                   const ProcessorCreationParameters& parameters,
                                   const RangedLogSettings& settings = {});
    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context) noexcept;

private:
    float range_;
};

} // namespace engine

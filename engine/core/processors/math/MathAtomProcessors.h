#pragma once
// The math atoms' processors: one-input functions, range limit, quantizer, comparison, the
// two-stage domain converter, multiply-add, sum and the rounding of decimal value events into
// integer events. None keeps state between slices but the rounding's first-block flag; none
// allocates while processing. Audio routines work over channels x n floats of the output's layout
// and give a constant output when every input is constant.

#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/dsp/AudiobufferOperations.h"
#include "engine/core/graph/Arguments.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/graph/DynamicPortsProcessor.h"
#include "engine/core/processors/FixedAudioPortsProcessor.h"

#include <cstdint>

namespace engine {

// out = f(input) for one input; inport 0 and outport 0 audio.
template <void (*f)(AudioBuffer* out, const AudioBuffer* s, std::uint32_t frames)>
class OneInputProcessor : public FixedAudioPortsProcessor<1>
{
public:
    OneInputProcessor(const ProcessorCreationRecord& record, const ProcessorCreationParameters&)
        : FixedAudioPortsProcessor(record)
    {
    }
    ProcessFunction getProcessFunction() override
    {
        return ProcessFunction::of<&OneInputProcessor::process>(this);
    }
    void process(const BlockContext& context) noexcept
    {
        f(output(), input(0), static_cast<std::uint32_t>(context.frames));
    }
};

namespace mathkernels {
// The sign bit cleared: -0 gives +0, a NaN keeps its payload.
void absolute(AudioBuffer* out, const AudioBuffer* s, std::uint32_t frames) noexcept;
} // namespace mathkernels

class AbsProcessor final : public OneInputProcessor<mathkernels::absolute>
{
    using OneInputProcessor::OneInputProcessor;
};
// e^x, ln x, sin x (radians) and tanh x through the vector library.
class ExponentialProcessor final : public OneInputProcessor<AudiobufferOperations::exp>
{
    using OneInputProcessor::OneInputProcessor;
};
class LogarithmProcessor final : public OneInputProcessor<AudiobufferOperations::ln>
{
    using OneInputProcessor::OneInputProcessor;
};
class SineProcessor final : public OneInputProcessor<AudiobufferOperations::sin>
{
    using OneInputProcessor::OneInputProcessor;
};
class TanhProcessor final : public OneInputProcessor<AudiobufferOperations::tanh>
{
    using OneInputProcessor::OneInputProcessor;
};
// The approximate 1/x (relative error at most 1.5 x 2^-12).
class ReciprocalProcessor final : public OneInputProcessor<AudiobufferOperations::reciprocal>
{
    using OneInputProcessor::OneInputProcessor;
};

// Inports value, lower, upper: m = value > lower ? value : lower, then m < upper ? m : upper. The
// upper limit wins when the limits cross; a NaN value gives the lower limit first.
class LimitRangeProcessor final : public FixedAudioPortsProcessor<3>
{
public:
    LimitRangeProcessor(const ProcessorCreationRecord& record, const ProcessorCreationParameters&);
    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context) noexcept;
};

// Inports value, step, offset: (round(value x r(step) + offset) - offset) x step, r the
// approximate reciprocal and the rounding to the nearest integer, ties to even. The step is read as
// one channel applied to every channel of the value; its reciprocal goes to a one-channel scratch
// buffer made with the processor.
class QuantizerAtomProcessor final : public FixedAudioPortsProcessor<3>
{
public:
    QuantizerAtomProcessor(const ProcessorCreationRecord& record, const ProcessorCreationParameters&);
    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context) noexcept;

private:
    AudioBuffer::Ptr reciprocal_;
};

// The ordinals of the comparison enumeration.
enum class Comparison : std::int32_t {
    equal = 0,
    greaterThan = 1,
    lessThan = 2,
    greaterThanOrEqual = 3,
    lessThanOrEqual = 4,
    notEqual = 5,
    notGreaterThan = 6,
    notLessThan = 7,
    notGreaterThanOrEqual = 8,
    notLessThanOrEqual = 9,
};

struct CompareSettings
{
    std::int32_t comparison = 0;
};

// Inports first, second: a mask per lane, all bits set where the comparison holds (the plain
// relations false with a NaN on either side, the negated ones true). Command 0 (int32) sets the
// comparison, read on every slice. An ordinal outside 0 to 9 gives false everywhere.
class CompareProcessor final : public FixedAudioPortsProcessor<2>
{
public:
    static constexpr std::int32_t setComparison = 0;

    CompareProcessor(const ProcessorCreationRecord& record, const ProcessorCreationParameters&,
                     const CompareSettings& settings = {});
    void applyAttribute(std::int32_t messageId, Arguments* arguments) override;
    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context) noexcept;

    std::int32_t comparison() const noexcept { return comparison_; }

private:
    std::int32_t comparison_;
};

// The ordinals of the numeric domain enumeration.
enum class NumericDomain : std::int32_t {
    linear = 0,
    decibel = 1,
    pitch = 2,
    log10 = 3,
    reciprocal = 4,
    cubic = 5,
    pitchRelative = 6,
};

struct DomainConverterSettings
{
    std::int32_t source = 0;
    std::int32_t destination = 0;
};

// Converts the input from the source domain to the destination domain through a linear value:
// the source stage writes the linear value into the output, the destination stage works on it in
// place. Equal domains copy the input. The output is always written (from "linear" to "linear"
// as a copy); the cubic destination takes the cube root. Command 0 (int32) sets the source,
// command 1 the destination; an ordinal outside the enumeration counts as linear.
class DomainConverterAtomProcessor final : public FixedAudioPortsProcessor<1>
{
public:
    static constexpr std::int32_t setSource = 0;
    static constexpr std::int32_t setDestination = 1;

    DomainConverterAtomProcessor(const ProcessorCreationRecord& record, const ProcessorCreationParameters&,
                                 const DomainConverterSettings& settings = {});
    void applyAttribute(std::int32_t messageId, Arguments* arguments) override;
    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context) noexcept;

    const DomainConverterSettings& domains() const noexcept { return domains_; }

private:
    DomainConverterSettings domains_;
};

// Ports from the creation record: inports i0, i1, i2, ... (1 + 2 x pairs), one audio outport.
// out = i1 x i2 + i0, then out += i(2p+1) x i(2p+2) for every further pair.
class MultiplyAddProcessor final : public DynamicPortsProcessor
{
public:
    MultiplyAddProcessor(const ProcessorCreationRecord& record,
                         const ProcessorCreationParameters& parameters);
    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context) noexcept;
};

// Ports from the creation record: any number of audio inports, one audio outport. The output
// starts as the constant zero and every connected input is added in index order (a constant zero
// input is passed over). Inports are optional.
class SumProcessor final : public DynamicPortsProcessor
{
public:
    SumProcessor(const ProcessorCreationRecord& record, const ProcessorCreationParameters& parameters);
    bool isInportOptional(std::int32_t) override { return true; }
    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context) noexcept;
};

// Decimal value events (inport 0) to integer events (outport 0), per slice: the output keeps its
// last value carried from before the slice, then every input event gives one integer event at its
// time. The value carried in from before the slice is converted only in the processor's first
// slice that writes. A NaN, or a result outside the int32 range, gives INT32_MIN.
template <std::int32_t (*convert)(float)> class DiscreteRoundingProcessor : public DynamicPortsProcessor
{
public:
    DiscreteRoundingProcessor(const ProcessorCreationRecord& record,
                              const ProcessorCreationParameters& parameters)
    {
        createPorts(record, parameters);
    }
    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context) noexcept;

private:
    bool firstBlock_ = true;
};

namespace mathkernels {
std::int32_t ceilToInt(float v) noexcept;  // up toward +infinity
std::int32_t floorToInt(float v) noexcept; // down toward -infinity: -1.5 gives -2
std::int32_t roundToInt(float v) noexcept; // halves up: -1.5 gives -1, 2.5 gives 3
} // namespace mathkernels

class DiscreteCeilAtomProcessor final : public DiscreteRoundingProcessor<mathkernels::ceilToInt>
{
    using DiscreteRoundingProcessor::DiscreteRoundingProcessor;
};
class DiscreteFloorAtomProcessor final : public DiscreteRoundingProcessor<mathkernels::floorToInt>
{
    using DiscreteRoundingProcessor::DiscreteRoundingProcessor;
};
class DiscreteRoundAtomProcessor final : public DiscreteRoundingProcessor<mathkernels::roundToInt>
{
    using DiscreteRoundingProcessor::DiscreteRoundingProcessor;
};

extern template class DiscreteRoundingProcessor<mathkernels::ceilToInt>;
extern template class DiscreteRoundingProcessor<mathkernels::floorToInt>;
extern template class DiscreteRoundingProcessor<mathkernels::roundToInt>;

} // namespace engine

/*
 * Computes the math atoms slice by slice, mostly by chaining whole-buffer operations whose
 * intermediate results sit in the output buffer, so the order of the calls is part of each
 * formula. Settings that arrive through applyAttribute are stored as raw ordinals and interpreted
 * only in process, which therefore has to cope with unknown codes. Processors with ports from the
 * creation record check their port counts in getProcessFunction, and process relies on that check.
 * The discrete rounding works on events instead of samples and is instantiated here for its three
 * conversions.
 */
#include "engine/core/processors/math/MathAtomProcessors.h"

#include "engine/core/port/EventOutport.h"
#include "engine/core/processors/InputBuffers.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace engine {

namespace ops = AudiobufferOperations;

namespace mathkernels {

void absolute(AudioBuffer* out, const AudioBuffer* s, std::uint32_t frames) noexcept
{
    // The mask is a bit pattern carried in a float, where it reads as a NaN; it serves for its
    // bits only. -1.0 (0xBF800000) becomes 0x3F800000.
    ops::andScalar(out, s, std::bit_cast<float>(0x7FFFFFFFu), frames);
}

namespace {

constexpr std::int32_t invalidInt = std::numeric_limits<std::int32_t>::min();

// Converts a whole number held in a double. The range test comes first because casting a value
// outside int32 is undefined, and it is written negated so that a NaN, which fails both
// comparisons, is caught as well: 3e9 and NaN both give invalidInt. A double holds both limits
// exactly, which a float could not do for 2147483647.
std::int32_t toInt(double v) noexcept
{
    if (!(v >= -2147483648.0 && v <= 2147483647.0))
        return invalidInt;
    return static_cast<std::int32_t>(v);
}

} // namespace

std::int32_t ceilToInt(float v) noexcept
{
    return toInt(std::ceil(double(v)));
}

std::int32_t floorToInt(float v) noexcept
{
    return toInt(std::floor(double(v)));
}

std::int32_t roundToInt(float v) noexcept
{
    // Adding a half before the floor sends ties upward, unlike the quantizer's ties to even: 2.5
    // gives 3 here and 2 there.
    const float w = v + 0.5f;
    return toInt(std::floor(double(w)));
}

} // namespace mathkernels

LimitRangeProcessor::LimitRangeProcessor(const ProcessorCreationRecord& record,
                                         const ProcessorCreationParameters&)
    : FixedAudioPortsProcessor(record)
{
}

ProcessFunction LimitRangeProcessor::getProcessFunction()
{
    return ProcessFunction::of<&LimitRangeProcessor::process>(this);
}

void LimitRangeProcessor::process(const BlockContext& context) noexcept
{
    const auto frames = static_cast<std::uint32_t>(context.frames);
    ops::max(output(), input(0), input(1), frames); // value > lower ? value : lower
    // The upper limit is applied to the result of the first step, which is why it wins: value 5,
    // lower 8, upper 3 gives 8, then 3.
    ops::minInPlace(output(), input(2), frames);    // m < upper ? m : upper
}

// The scratch buffer takes its length from the output buffer, which exists by then because the
// base class is constructed before the members.
QuantizerAtomProcessor::QuantizerAtomProcessor(const ProcessorCreationRecord& record,
                                               const ProcessorCreationParameters&)
    : FixedAudioPortsProcessor(record), reciprocal_(AudioBuffer::allocate(output()->frames, 1))
{
}

ProcessFunction QuantizerAtomProcessor::getProcessFunction()
{
    return ProcessFunction::of<&QuantizerAtomProcessor::process>(this);
}

// Value 0.7, step 0.25 and offset 0.5 run as 0.7 x 4 = 2.8, 3.3, rounded 3, 2.5, and 2.5 x 0.25 =
// 0.625. Step and offset are read again after the output has been written, so neither may share
// its buffer.
void QuantizerAtomProcessor::process(const BlockContext& context) noexcept
{
    const auto frames = static_cast<std::uint32_t>(context.frames);
    AudioBuffer* out = output();
    const AudioBuffer* step = input(1);
    const AudioBuffer* offset = input(2);
    ops::reciprocal(reciprocal_.get(), step, frames);
    ops::multiply(out, input(0), reciprocal_.get(), frames);
    ops::addInPlace(out, offset, frames);
    ops::round(out, frames);
    ops::addScaled(out, offset, -1.0f, frames);
    ops::multiplyInPlace(out, step, frames);
}

CompareProcessor::CompareProcessor(const ProcessorCreationRecord& record, const ProcessorCreationParameters&,
                                   const CompareSettings& settings)
    : FixedAudioPortsProcessor(record), comparison_(settings.comparison)
{
}

void CompareProcessor::applyAttribute(std::int32_t messageId, Arguments* arguments)
{
    // The ordinal is stored unchecked; process tests its range. Other commands and empty arguments
    // change nothing.
    if (messageId == setComparison && arguments && arguments->count() > 0)
        comparison_ = arguments->int32At(0);
}

ProcessFunction CompareProcessor::getProcessFunction()
{
    return ProcessFunction::of<&CompareProcessor::process>(this);
}

void CompareProcessor::process(const BlockContext& context) noexcept
{
    using Kernel = void (*)(AudioBuffer*, const AudioBuffer*, const AudioBuffer*, std::uint32_t);
    // Indexed by the ordinals of Comparison, so the order here has to match that enumeration. The
    // negated entries are separate kernels because of NaN: notGreaterThan is true with one,
    // lessThanOrEqual false.
    static constexpr Kernel kernels[] = {
        ops::equal,
        ops::greaterThan,
        ops::lessThan,
        ops::greaterThanOrEqual,
        ops::lessThanOrEqual,
        ops::notEqual,
        ops::notGreaterThan,
        ops::notLessThan,
        ops::notGreaterThanOrEqual,
        ops::notLessThanOrEqual,
    };
    const auto frames = static_cast<std::uint32_t>(context.frames);
    AudioBuffer* out = output();
    // Guards the table index. The false result is written in the constant form: the replicated
    // floats set to zero, and stride 0.
    if (comparison_ < 0 || comparison_ >= std::int32_t(std::size(kernels))) {
        for (std::uint32_t i = 0; i < AudioBuffer::constantFloats; ++i)
            out->data()[i] = 0.0f;
        out->stride = 0;
        return;
    }
    kernels[comparison_](out, input(0), input(1), frames);
}

DomainConverterAtomProcessor::DomainConverterAtomProcessor(const ProcessorCreationRecord& record,
                                                           const ProcessorCreationParameters&,
                                                           const DomainConverterSettings& settings)
    : FixedAudioPortsProcessor(record), domains_(settings)
{
}

void DomainConverterAtomProcessor::applyAttribute(std::int32_t messageId, Arguments* arguments)
{
    if (!arguments || arguments->count() == 0)
        return;
    if (messageId == setSource)
        domains_.source = arguments->int32At(0);
    else if (messageId == setDestination)
        domains_.destination = arguments->int32At(0);
}

ProcessFunction DomainConverterAtomProcessor::getProcessFunction()
{
    return ProcessFunction::of<&DomainConverterAtomProcessor::process>(this);
}

namespace {

// 1 / ln 10 x 20 / 20 and the pitch constants: 12 / ln 2, and 69 - 12 log2 440.
constexpr float decibelToExponent = 0.115129255f;   // ln 10 / 20
// Twelve semitones give an exponent of 0.693147, that is ln 2, so an octave doubles the value.
constexpr float semitoneToExponent = 0.0577622652f; // ln 2 / 12
constexpr float log10ToExponent = 2.30258512f;      // ln 10
constexpr float lnToSemitones = 17.3123398f;        // 12 / ln 2
const float ln440 = float(std::log(440.0));

// Cube root of every float of the buffer's data in place (a constant's replicated 8).
void cubeRootInPlace(AudioBuffer* d, std::uint32_t frames) noexcept
{
    // A constant buffer holds only its replicated floats, whatever the frame count, so the loop
    // must not run over channels x frames there.
    const std::uint64_t count =
        d->isConstant() ? AudioBuffer::constantFloats : std::uint64_t(d->channels) * frames;
    float* data = d->data();
    // std::cbrt keeps the sign: -8 gives -2, where a power of 1/3 would give NaN.
    for (std::uint64_t i = 0; i < count; ++i)
        data[i] = std::cbrt(data[i]);
}

} // namespace

void DomainConverterAtomProcessor::process(const BlockContext& context) noexcept
{
    const auto frames = static_cast<std::uint32_t>(context.frames);
    const AudioBuffer* in = input(0);
    AudioBuffer* out = output();
    // Raw ordinals are compared, so two equal codes outside the enumeration also end in a plain
    // copy.
    if (domains_.source == domains_.destination) {
        if (in != out)
            ops::copy(out, in, frames);
        return;
    }
    // Source stage: the linear value y, in the output (or the input itself for "linear").
    const AudioBuffer* y = out;
    switch (NumericDomain(domains_.source)) {
    // 20 dB gives the exponent 2.302585 and so the factor 10.
    case NumericDomain::decibel:
        ops::multiplyScalar(out, in, decibelToExponent, frames);
        ops::exp(out, out, frames);
        break;
    case NumericDomain::pitch:
        // 3.98559618 is 69 x ln 2 / 12, which places pitch 69 at 440: pitch 81 gives 880.
        ops::multiplyAddScalar(out, in, semitoneToExponent, ln440 - 3.98559618f, frames);
        ops::exp(out, out, frames);
        break;
    case NumericDomain::log10:
        ops::multiplyScalar(out, in, log10ToExponent, frames);
        ops::exp(out, out, frames);
        break;
    case NumericDomain::reciprocal:
        ops::reciprocal(out, in, frames);
        break;
    case NumericDomain::cubic:
        ops::power(out, in, 3, frames);
        break;
    case NumericDomain::pitchRelative:
        ops::multiplyScalar(out, in, semitoneToExponent, frames);
        ops::exp(out, out, frames);
        break;
    default:
        // Nothing is copied yet: y points at the input, and the destination stage reads it from
        // there. This is why the cases that work in place first test y against out.
        y = in;
        break;
    }
    // Destination stage, in place on the output.
    switch (NumericDomain(domains_.destination)) {
    case NumericDomain::decibel:
        if (y != out)
            ops::copy(out, y, frames);
        ops::amplitudeToDecibels(out, frames);
        break;
    case NumericDomain::pitch:
        // ln takes a separate source, so y needs no copy first. The offset mirrors the source
        // stage: 440 gives 69 and 880 gives 81.
        ops::ln(out, y, frames);
        ops::multiplyAddScalarInPlace(out, lnToSemitones, 69.0f - ln440 * 12.0f * 1.44269502f, frames);
        break;
    case NumericDomain::log10:
        ops::log10(out, y, frames);
        break;
    case NumericDomain::reciprocal:
        if (y != out)
            ops::copy(out, y, frames);
        ops::reciprocalInPlace(out, frames);
        break;
    case NumericDomain::cubic:
        if (y != out)
            ops::copy(out, y, frames);
        cubeRootInPlace(out, frames);
        break;
    case NumericDomain::pitchRelative:
        // No reference pitch enters here, only the ratio: 2 gives 12 semitones and 0.5 gives -12.
        ops::ln(out, y, frames);
        ops::multiplyScalarInPlace(out, lnToSemitones, frames);
        break;
    default:
        if (y != out)
            ops::copy(out, y, frames);
        break;
    }
}

MultiplyAddProcessor::MultiplyAddProcessor(const ProcessorCreationRecord& record,
                                           const ProcessorCreationParameters& parameters)
{
    createPorts(record, parameters);
}

ProcessFunction MultiplyAddProcessor::getProcessFunction()
{
    // process reads inports 0 to 2 and the outport without checks, so fewer ports yield an empty
    // function.
    return inportCount() >= 3 && outportCount() == 1
               ? ProcessFunction::of<&MultiplyAddProcessor::process>(this)
               : ProcessFunction{};
}

void MultiplyAddProcessor::process(const BlockContext& context) noexcept
{
    const auto frames = static_cast<std::uint32_t>(context.frames);
    AudioBuffer* out = audioOutputOf(outports_[0]);
    const auto in = [this](std::int32_t i) { return audioInputOf(inports_[std::size_t(i)].get()); };
    // Inport 0 is the addend and therefore goes last. Inputs 1, 2, 3, 4, 5 give 2 x 3 + 1 = 7,
    // then 7 + 4 x 5 = 27.
    ops::multiplyAdd(out, in(1), in(2), in(0), frames);
    // The bound i + 1 leaves out a last inport that has no partner: with six inports, inport 5 is
    // not read.
    for (std::int32_t i = 3; i + 1 < inportCount(); i += 2)
        ops::multiplyAddInPlace(out, in(i), in(i + 1), frames);
}

SumProcessor::SumProcessor(const ProcessorCreationRecord& record,
                           const ProcessorCreationParameters& parameters)
{
    createPorts(record, parameters);
}

ProcessFunction SumProcessor::getProcessFunction()
{
    return outportCount() == 1 ? ProcessFunction::of<&SumProcessor::process>(this) : ProcessFunction{};
}

void SumProcessor::process(const BlockContext& context) noexcept
{
    const auto frames = static_cast<std::uint32_t>(context.frames);
    AudioBuffer* out = audioOutputOf(outports_[0]);
    // Clears the previous slice's sum, since the inputs are added in place. With nothing
    // connected, this constant zero is the result.
    for (std::uint32_t i = 0; i < AudioBuffer::constantFloats; ++i)
        out->data()[i] = 0.0f;
    out->stride = 0;
    for (const auto& inport : inports_) {
        if (inport && inport->isConnected())
            ops::addInPlace(out, audioInputOf(inport.get()), frames);
    }
}

template <std::int32_t (*convert)(float)>
ProcessFunction DiscreteRoundingProcessor<convert>::getProcessFunction()
{
    return inportCount() == 1 && outportCount() == 1
               ? ProcessFunction::of<&DiscreteRoundingProcessor::process>(this)
               : ProcessFunction{};
}

template <std::int32_t (*convert)(float)>
void DiscreteRoundingProcessor<convert>::process(const BlockContext&) noexcept
{
    auto& out = static_cast<DiscreteParameterOutport&>(*outports_[0]);
    out.carryLastValue();
    const EventsOf<FloatEvent> in(inports_[0].get());
    auto& events = out.writable<IntEvent>();
    for (std::int32_t i = 0; i < in.count; ++i) {
        const FloatEvent& e = in.events[i];
        // Once something has been written, the output's own carried value stands for this one, so
        // converting it again would repeat it.
        if (e.time < 0 && !firstBlock_)
            continue;
        events.push(IntEvent{e.time, convert(e.value)});
        // Cleared only after a push, so a slice without input events leaves the carried value
        // still to be converted.
        firstBlock_ = false;
    }
}

// These match the extern template declarations in the header. The member definitions are in this
// source file, so a further conversion function needs its own line here to link from elsewhere.
template class DiscreteRoundingProcessor<mathkernels::ceilToInt>;
template class DiscreteRoundingProcessor<mathkernels::floorToInt>;
template class DiscreteRoundingProcessor<mathkernels::roundToInt>;

} // namespace engine

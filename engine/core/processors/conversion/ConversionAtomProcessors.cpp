/*
 * Converts control values slice by slice, from events or audio at the inports to events or audio
 * at the outports. The constructors build the ports, getProcessFunction hands out process only
 * when the port counts fit, and process then indexes the ports without checking. The event
 * converters keep a first-block flag between slices, which reset sets again, so that a carried
 * value is taken once at the start and skipped later. The audio converters keep no signal state
 * and do their arithmetic in place in the output buffer.
 */
#include "engine/core/processors/conversion/ConversionAtomProcessors.h"

#include "engine/core/dsp/AudiobufferOperations.h"
#include "engine/core/dsp/FastExp2.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/port/EventOutport.h"
#include "engine/core/processors/InputBuffers.h"

#include <cmath>
#include <cstdint>

namespace engine {

namespace ops = AudiobufferOperations;

namespace {

// The floats a routine works over: a constant's replicated 8, a signal's channels x frames.
std::int32_t floatsOf(const AudioBuffer* buffer, std::int32_t frames) noexcept
{
    // Stereo over 64 frames gives 128 floats, while a constant, or mono over 3 frames, gives the
    // minimum of 8. A constant needs all 8 processed, or its replicas would differ.
    const std::int32_t n = buffer->isConstant() ? 0 : buffer->channels * frames;
    return n < std::int32_t(AudioBuffer::constantFloats) ? std::int32_t(AudioBuffer::constantFloats) : n;
}

// Checks for missing or empty arguments before the caller reads argument 0, so a message without a
// value changes nothing.
bool hasValue(std::int32_t messageId, const Arguments* arguments, std::int32_t expected) noexcept
{
    return messageId == expected && arguments && arguments->count() > 0;
}

} // namespace

IntToAudioAtomProcessor::IntToAudioAtomProcessor(const ProcessorCreationRecord& record,
                                                 const ProcessorCreationParameters& parameters,
                                                 const IntToAudioSettings& settings)
    : multiplier_(float(settings.multiplier)), offset_(float(settings.offset)), smoothing_(settings.smoothing)
{
    createPorts(record, parameters);
    // The smoother runs at the processor's own rate: 48000 with a rate shift of 1 gives 96000.
    smoother_.rate = float(record.format.sampleRate << record.rateShift);
    smoother_.setRange(1.0f);
}

void IntToAudioAtomProcessor::applyAttribute(std::int32_t messageId, Arguments* arguments)
{
    // Messages only store the setting. Process reads it at the next new event, so a changed offset
    // or multiplier does not move the output by itself, and switching smoothing off does not cut
    // short a running glide.
    if (hasValue(messageId, arguments, setOffset))
        offset_ = float(arguments->doubleAt(0));
    else if (hasValue(messageId, arguments, setMultiplier))
        multiplier_ = float(arguments->doubleAt(0));
    else if (hasValue(messageId, arguments, setSmoothing))
        smoothing_ = arguments->boolAt(0);
}

ProcessFunction IntToAudioAtomProcessor::getProcessFunction()
{
    return inportCount() == 1 && outportCount() == 1
               ? ProcessFunction::of<&IntToAudioAtomProcessor::process>(this)
               : ProcessFunction{};
}

void IntToAudioAtomProcessor::process(const BlockContext& context) noexcept
{
    const EventsOf<IntEvent> in(inports_[0].get());
    // A slice holding only the carried value brings nothing new and is skipped, except at the
    // start, where that value is the only source of the current state. Of several events the last
    // one wins: 3 with multiplier 2 and offset 1 gives 7.
    if (in.count > 0 && (firstBlock_ || !in.onlyCarried())) {
        last_ = in.events[in.count - 1].value;
        const float x = float(last_) * multiplier_ + offset_;
        smoother_.target = x;
        // Setting current to the target makes the output jump. The first value does so even with
        // smoothing on, as there is no earlier value to glide from.
        if (firstBlock_ || !smoothing_)
            smoother_.current = x;
        firstBlock_ = false;
    }
    // Rendering also happens in slices without new events, so that a glide started earlier runs on
    // to its target.
    smoother_.render(audioOutputOf(outports_[0]), context.frames);
}

IntToBoolAtomProcessor::IntToBoolAtomProcessor(const ProcessorCreationRecord& record,
                                               const ProcessorCreationParameters& parameters)
{
    createPorts(record, parameters);
}

ProcessFunction IntToBoolAtomProcessor::getProcessFunction()
{
    return inportCount() == 1 && outportCount() == 1
               ? ProcessFunction::of<&IntToBoolAtomProcessor::process>(this)
               : ProcessFunction{};
}

void IntToBoolAtomProcessor::process(const BlockContext&) noexcept
{
    auto& out = static_cast<EventOutport&>(*outports_[0]).writable<BoolEvent>();
    out.clear();
    const EventsOf<IntEvent> in(inports_[0].get());
    for (std::int32_t i = 0; i < in.count; ++i) {
        const IntEvent& e = in.events[i];
        // A negative time marks the carried value. The flag falls only once an event has been
        // pushed, so empty slices at the start do not use up the chance to pass it on.
        if (e.time < 0 && !firstBlock_)
            continue;
        BoolEvent event{};
        event.time = e.time;
        event.value = e.value != 0;
        out.push(event);
        firstBlock_ = false;
    }
}

KeyToFrequencyProcessor::KeyToFrequencyProcessor(const ProcessorCreationRecord& record,
                                                 const ProcessorCreationParameters& parameters)
{
    createPorts(record, parameters);
}

ProcessFunction KeyToFrequencyProcessor::getProcessFunction()
{
    // Input i writes output i, so there must be at least as many outputs as inputs; outputs beyond
    // that are left untouched by process.
    return inportCount() <= outportCount() ? ProcessFunction::of<&KeyToFrequencyProcessor::process>(this)
                                           : ProcessFunction{};
}

void KeyToFrequencyProcessor::process(const BlockContext& context) noexcept
{
    const auto frames = static_cast<std::uint32_t>(context.frames);
    for (std::int32_t i = 0; i < inportCount(); ++i) {
        AudioBuffer* out = audioOutputOf(outports_[std::size_t(i)]);
        // The steps follow the formula from the inside out. Key 81 becomes 12, then 1 after the
        // factor 1/12, then 2 through the exponential, and 880 after the factor 440.
        ops::addScalar(out, audioInputOf(inports_[std::size_t(i)].get()), -69.0f, frames);
        ops::multiplyScalarInPlace(out, 0.083333336f, frames);
        fastExp2Block(out->data(), out->data(), floatsOf(out, context.frames));
        ops::multiplyScalarInPlace(out, 440.0f, frames);
    }
}

BeattimeToTimeAtomProcessor::BeattimeToTimeAtomProcessor(const ProcessorCreationRecord& record,
                                                         const ProcessorCreationParameters& parameters)
{
    createPorts(record, parameters);
}

ProcessFunction BeattimeToTimeAtomProcessor::getProcessFunction()
{
    return inportCount() == 1 && outportCount() == 1
               ? ProcessFunction::of<&BeattimeToTimeAtomProcessor::process>(this)
               : ProcessFunction{};
}

void BeattimeToTimeAtomProcessor::process(const BlockContext& context) noexcept
{
    // The factor is worked out once per slice, so one tempo holds for all its frames; at 120 a
    // beat lasts 0.5 seconds.
    ops::multiplyScalar(audioOutputOf(outports_[0]), audioInputOf(inports_[0].get()),
                        float(60.0 / context.tempo), static_cast<std::uint32_t>(context.frames));
}

LinearToRangedLogAtomProcessor::LinearToRangedLogAtomProcessor(const ProcessorCreationRecord& record,
                                                               const ProcessorCreationParameters& parameters,
                                                               const RangedLogSettings& settings)
    : range_(float(settings.rangeInDecibels))
{
    createPorts(record, parameters);
}

ProcessFunction LinearToRangedLogAtomProcessor::getProcessFunction()
{
    return inportCount() <= outportCount()
               ? ProcessFunction::of<&LinearToRangedLogAtomProcessor::process>(this)
               : ProcessFunction{};
}

void LinearToRangedLogAtomProcessor::process(const BlockContext& context) noexcept
{
    const auto frames = static_cast<std::uint32_t>(context.frames);
    // A range of 60 dB gives g = 0.001 and lnG of about -6.908.
    const float g = std::pow(10.0f, -range_ * 0.05f);
    const float lnG = std::log(g);
    for (std::int32_t i = 0; i < inportCount(); ++i) {
        AudioBuffer* out = audioOutputOf(outports_[std::size_t(i)]);
        // The copy lets the later steps work in place on the output and leaves the input buffer as
        // it was.
        ops::copy(out, audioInputOf(inports_[std::size_t(i)].get()), frames);
        // A range of 0 gives g = 1 and lnG = 0, which would divide by zero below. The negated test
        // also sends a NaN here.
        if (!(lnG < 0.0f)) {
            // No range: a step from 0 to 1 at an amplitude of 1.
            float* data = out->data();
            for (std::int32_t k = 0, n = floatsOf(out, context.frames); k < n; ++k)
                data[k] = data[k] >= 1.0f ? 1.0f : 0.0f;
            continue;
        }
        // Clamping has to come before the logarithm, which has no finite value at 0 and none below
        // it. Afterwards the logarithm lies between lnG and 0.
        ops::clampInPlace(out, g, 1.0f, frames);
        ops::ln(out, out, frames);
        // Maps lnG to 0 and 0 to 1. With 60 dB an input of 0.0316228 has a logarithm of about
        // -3.454, and -3.454 / 6.908 + 1 = 0.5.
        ops::multiplyAddScalarInPlace(out, -1.0f / lnG, 1.0f, frames);
    }
}

} // namespace engine

/*
 * Computes a rise-and-fall envelope sample by sample. A level event on inport 0 starts a rise
 * toward 1.5; once the value reaches the event's level it decays toward 0 until the next event.
 * Value, target and phase persist between slices, and the two times are read once per slice.
 */
#include "engine/core/processors/envelopes/ExponentialDecayAtomProcessor.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/core/processors/InputBuffers.h"
#include "engine/core/processors/OutputChannels.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

constexpr float decayRestingLevel = 1.5259e-5f;
constexpr float decayRiseGoal = 1.5f;

// 1 - base^(1 / product), 0 for a product of exactly 0.
float decayCoefficient(double base, double product) noexcept
{
    // `product` is a time in samples, after which `base` of the distance remains: 0.1 s at 48000
    // is 4800 samples and gives about 0.00096 for base 0.01.
    return product == 0 ? 0.0f : float(1 - std::pow(base, 1 / product));
}

} // namespace

ExponentialDecayAtomProcessor::ExponentialDecayAtomProcessor(const ProcessorCreationRecord& record,
                                                             const ProcessorCreationParameters& parameters)
{
    createPorts(record, parameters);
    supported_ = inportCount() == 3 && outportCount() == 1 && audioChannels(record.outputs.kinds[0]) > 0;
    if (!supported_)
        reportProcessorFault(base::core::String("Not implemented"), __FILE__, __LINE__);
}

ProcessFunction ExponentialDecayAtomProcessor::getProcessFunction()
{
    return supported_ ? ProcessFunction::of<&ExponentialDecayAtomProcessor::process>(this)
                      : ProcessFunction{};
}

void ExponentialDecayAtomProcessor::activate()
{
    // target_ may stay stale: it matters only during a rise, and the event that starts one sets
    // it.
    value_ = 0;
    decaying_ = true;
}

void ExponentialDecayAtomProcessor::process(const BlockContext& context)
{
    const EventsOf<FloatEvent> levels(inports_[0].get());
    AudioBuffer& out = *audioOutputOf(outports_[0]);
    if (value_ < decayRestingLevel && levels.count == 0) {
        value_ = target_ = 0;
        decaying_ = true;
        fillConstant(out, 0);
        return;
    }
    const double rate = context.sampleRate;
    const float decay = decayCoefficient(0.01, double(monoAt(*audioInputOf(inports_[1].get()), 0)) * rate);
    // A third of the way to 1.5 remains after this time, so a rise from 0 is then at 1.0.
    // Unconnected, the coefficient 1 jumps to 1.5 in one sample.
    const float attack =
        inports_[2]->isConnected()
            ? decayCoefficient(0.333333, double(monoAt(*audioInputOf(inports_[2].get()), 0)) * rate)
            : 1.0f;

    out.stride = out.channels;
    float value = value_;
    float target = target_;
    bool decaying = decaying_;
    std::int32_t next = 0;
    for (std::int32_t j = 0; j < context.frames; ++j) {
        // Takes at most one event per frame; a second one due at the same time waits for the next
        // frame.
        if (next < levels.count && levels.events[next].time <= j * 256) {
            target = levels.events[next++].value;
            decaying = false;
        }
        value = value - (decaying ? value * decay : 0.0f) +
                (decaying ? 0.0f : attack * std::max(0.0f, decayRiseGoal - value));
        writeToEveryChannel(out, j, value);
        // Tested after the write, so even an event below the current value gives one rising sample
        // before the decay.
        if (target <= value)
            decaying = true;
    }
    value_ = value;
    target_ = target;
    decaying_ = decaying;
}

} // namespace engine

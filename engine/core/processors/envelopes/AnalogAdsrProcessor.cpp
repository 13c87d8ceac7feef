/*
 * Turns gate events and four audio parameters into an envelope, computing one value per 4 frames
 * and drawing straight lines between them. process first writes the samples left over from the
 * previous slice, then samples the gate and the parameters once per step and runs the recurrence
 * over those steps. Value, phase, gate and leftover samples live in members between calls, so
 * slices have to be processed in order. Event times count 256 units per frame, hence 1024 per
 * step.
 */
#include "engine/core/processors/envelopes/AnalogAdsrProcessor.h"

#include "engine/core/dsp/AudiobufferOperations.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/EventOutport.h"
#include "engine/core/processors/InputBuffers.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace ops = AudiobufferOperations;

namespace {

enum EnvelopeInports {
    gateInport,
    attackInport,
    decayInport,
    sustainInport,
    releaseInport,
    envelopeInportTotal
};

// Lies above the 1.0 that starts the decay, so the charge crosses that level in finite time; with
// a goal of 1.0 it would only creep up to it.
constexpr float attackTarget = 1.5f;
constexpr float activityThreshold = 0.00001f;

// The input's value at `first` and every 4th frame after it, one per step; a constant stays one.
void gatherSteps(AudioBuffer& out, const AudioBuffer& in, std::int32_t first, std::int32_t steps) noexcept
{
    if (in.isConstant()) {
        out.data()[0] = in.data()[0];
        out.makeConstant();
        return;
    }
    // The buffer is reused from slice to slice, and an earlier one may have left it constant.
    out.stride = 1;
    for (std::int32_t i = 0; i < steps; ++i)
        out.data()[i] = in.data()[(first + 4 * i) * in.stride];
}

} // namespace

AnalogAdsrProcessor::AnalogAdsrProcessor(const ProcessorCreationRecord& record,
                                         const ProcessorCreationParameters& parameters)
    : rate_(float(record.format.sampleRate << record.rateShift)), logStepRate_(-std::log(rate_ / 4))
{
    createPorts(record, parameters);
    supported_ = inportCount() == envelopeInportTotal && outportCount() == 2 &&
                 audioChannels(record.outputs.kinds[0]) > 0 &&
                 (record.outputs.kinds[1] == PortKind::boolParameter ||
                  record.outputs.kinds[1] == PortKind::boolAutomation); // events of {time, bool} first
    if (!supported_) {
        reportProcessorFault(base::core::String("Not implemented"), __FILE__, __LINE__);
        return;
    }
    activityIsParameter_ = isDiscreteParameterKind(record.outputs.kinds[1]);
    // Rounded up plus one: 1024 frames at shift 0 give 256 + 1 = 257 values. A slice of that
    // length needs at most (frames + 3) / 4, so process has no need to allocate.
    const std::int32_t steps = ((record.format.blockSize << record.rateShift) + 3) / 4 + 1;
    for (AudioBuffer::Ptr* buffer : {&attack_, &decay_, &sustain_, &release_})
        *buffer = AudioBuffer::allocate(steps, 1);
    stepGates_.resize(steps);
    pushActivity(0, false);
}

ProcessFunction AnalogAdsrProcessor::getProcessFunction()
{
    return supported_ ? ProcessFunction::of<&AnalogAdsrProcessor::process>(this) : ProcessFunction{};
}

void AnalogAdsrProcessor::deactivate()
{
    gate_ = y_ = yPrevious_ = lastOutput_ = 0;
    decayPhase_ = false;
    // Dropping the leftovers also restarts the 4-frame grid at the first frame of the next slice.
    carriedCount_ = 0;
}

void AnalogAdsrProcessor::pushActivity(std::int32_t time, bool value)
{
    static_cast<EventOutport&>(*outports_[1]).writable<BoolEvent>().push({time, value});
}

void AnalogAdsrProcessor::computeStepCoefficients(std::int32_t first, std::int32_t steps)
{
    // rate = e^(6 - 8x) per second, as a fraction per step of 4 frames: e^(6 + ln(4 / rate) - 8x).
    const float offset = 6 + logStepRate_;
    const std::int32_t ports[] = {attackInport, decayInport, releaseInport};
    AudioBuffer* rates[] = {attack_.get(), decay_.get(), release_.get()};
    for (std::int32_t p = 0; p < 3; ++p) {
        AudioBuffer& r = *rates[p];
        gatherSteps(r, *audioInputOf(inports_[ports[p]].get()), first, steps);
        ops::multiplyAddScalarInPlace(&r, -8, offset, steps);
        ops::exp(&r, &r, steps);
        // At 48000 the offset is 6 - ln(12000), about -3.39, so x = 0 gives 0.0336. The cap acts
        // for x below about -0.42, where a step lands right on its goal.
        ops::minScalarInPlace(&r, 1, steps);
    }
    gatherSteps(*sustain_, *audioInputOf(inports_[sustainInport].get()), first, steps);
    ops::powerInPlace(sustain_.get(), 2, steps);
}

void AnalogAdsrProcessor::computeStepGates(std::int32_t first, std::int32_t steps)
{
    const EventsOf<BoolEvent> gate(inports_[gateInport].get());
    const auto level = [](bool on) { return on ? attackTarget : 0.0f; };
    std::int32_t next = 0;
    for (std::int32_t i = 0; i < steps; ++i) {
        const std::int32_t start = (first + 4 * i) * 256;
        // Events in frames that earlier steps already covered only move the gate on.
        for (; next < gate.count && gate.events[next].time < start; ++next)
            gate_ = level(gate.events[next].value);
        float stepGate = gate_;
        // The first event inside the step decides it, so a pulse shorter than a step still opens one.
        for (bool firstInStep = true; next < gate.count && gate.events[next].time < start + 1024; ++next) {
            gate_ = level(gate.events[next].value);
            if (firstInStep)
                stepGate = gate_;
            firstInStep = false;
        }
        stepGates_[i] = stepGate;
    }
    // Without steps this loop takes in all the events, so a slice served wholly from carried
    // samples still moves the gate.
    for (; next < gate.count; ++next)
        gate_ = level(gate.events[next].value);
}

void AnalogAdsrProcessor::process(const BlockContext& context)
{
    auto& activity = static_cast<EventOutport&>(*outports_[1]);
    if (activityIsParameter_)
        static_cast<DiscreteParameterOutport&>(activity).carryLastValue();
    else
        activity.writableBuffer().clear();

    const std::int32_t frames = context.frames;
    AudioBuffer& out = *static_cast<AudioBuffer*>(outports_[0]->ownBuffer());
    out.stride = out.channels;
    float* o = out.data();
    const std::int32_t channels = out.channels;
    const auto write = [&](std::int32_t frame, float value) {
        for (std::int32_t c = 0; c < channels; ++c)
            o[frame * channels + c] = value;
    };

    // The samples the last step of the previous slice left over come first.
    const std::int32_t first = std::min(carriedCount_, frames);
    for (std::int32_t j = 0; j < first; ++j)
        write(j, carried_[j]);
    // A slice shorter than the leftovers uses only some of them: 3 carried and 1 frame leave 2,
    // moved to the front for the next slice.
    std::copy(carried_ + first, carried_ + carriedCount_, carried_);
    carriedCount_ -= first;

    // Rounds up, so 67 frames with nothing carried give 17 steps and 68 samples, the last of them
    // carried. Steps exist only once the leftovers are used up, so carried_ is empty by then and
    // takes at most 3.
    const std::int32_t steps = (frames - first + 3) / 4;
    computeStepGates(first, steps);
    if (steps == 0)
        return;
    computeStepCoefficients(first, steps);

    const AudioBuffer& attack = *attack_;
    const AudioBuffer& decay = *decay_;
    const AudioBuffer& release = *release_;
    const AudioBuffer& sustain = *sustain_;
    float y = y_;
    float yPrevious = yPrevious_;
    float last = lastOutput_;
    bool decayPhase = decayPhase_;
    for (std::int32_t i = 0; i < steps; ++i) {
        const float g = stepGates_[i];
        // The switch to decay looks at the value before the last step, so the envelope overshoots
        // 1.0 by one step.
        decayPhase = (decayPhase || yPrevious > 1.0f) && g > 0;
        const float attackGoal = decayPhase ? 0.0f : g;
        const float decayGoal = decayPhase ? monoAt(sustain, i) : attackTarget;
        // For a value from 0 to 1.5 at most one term is nonzero. Charging, the decay and release
        // goals are both 1.5 and clamp to 0; in decay the attack goal is 0, leaving the pull
        // toward sustain; with the gate off only the release term acts. A sustain level above the
        // value clamps the decay term too, so the value holds instead of rising.
        const float next = y + monoAt(attack, i) * std::max(0.0f, attackGoal - y) +
                           monoAt(decay, i) * std::min(0.0f, decayGoal - y) +
                           monoAt(release, i) * std::min(0.0f, g - y);
        yPrevious = y;
        y = next;

        const std::int32_t frame = first + 4 * i;
        for (std::int32_t j = 0; j < 4; ++j) {
            // The fourth sample is the step's value itself: going from 0 to 1 gives 0.25, 0.5,
            // 0.75 and 1.
            const float value = last * float(3 - j) * 0.25f + next * float(j + 1) * 0.25f;
            if (frame + j < frames)
                write(frame + j, value);
            else
                carried_[carriedCount_++] = value;
        }
        last = next;

        // The step's own gate, so that the report comes at the first step with the gate open
        // whatever the slicing.
        const float level = decayPhase ? 1.0f : next;
        // Only changes are pushed, stamped with the step's first frame. An open gate counts as
        // active by itself, even once a sustain of 0 has let the value fall away.
        if (!active_ && (level > activityThreshold || g > 0)) {
            pushActivity(frame * 256, true);
            active_ = true;
        } else if (active_ && level <= activityThreshold && g <= 0) {
            pushActivity(frame * 256, false);
            active_ = false;
        }
    }
    y_ = y;
    yPrevious_ = yPrevious;
    lastOutput_ = last;
    decayPhase_ = decayPhase;
}

} // namespace engine

/*
 * Computes an envelope from gate events, one value per group of four frames, with linear ramps
 * between the values. The processing method turns the segment times into phase steps, then lets
 * each group take at most one gate event, advance the phase, shape it into a level and move to the
 * next segment once the phase reaches 1. Segment, phase and current level persist between slices,
 * so an envelope runs on across slice borders. A flag for the open activity guards the pushes to
 * the second outport, so its values alternate between true and false.
 */
#include "engine/core/processors/envelopes/AhdsrAtomProcessor.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/EventOutport.h"
#include "engine/core/processors/InputBuffers.h"
#include "engine/core/processors/OutputChannels.h"

#include <algorithm>

namespace engine {

namespace {

// The order is the inport order, because the values index the ports directly. The last entry is
// the count that the constructor checks against.
enum AhdsrInports {
    ahdsrGateInport,
    ahdsrAttackTimeInport,
    ahdsrAttackShapeInport,
    ahdsrHoldTimeInport,
    ahdsrDecayTimeInport,
    ahdsrDecayShapeInport,
    ahdsrSustainInport,
    ahdsrReleaseTimeInport,
    ahdsrReleaseShapeInport,
    ahdsrInportTotal
};

// Attacks at or below this many seconds start in the hold segment.
constexpr float shortestAttack = 0.0011f;
// An attack step above this (an attack of fewer than 40 frames) starts in the hold segment too.
constexpr float holdInsteadOfAttack = 0.1f;

// The phase step per group of four frames of a segment lasting `seconds`; a segment of 0 seconds
// or less (or NaN) ends in the group it begins.
// The gate events of a slice: boolean events, or note triggers (an expander's gate output) by
// their gate byte.
struct GateEvents
{
    // Sets one of the two pointers, and the accessors pick the event type by testing it. The
    // pointers refer to the inport's own events, so this object is meant for the slice it was
    // built in.
    GateEvents(const Inport* inport, bool triggers) noexcept
    {
        if (triggers) {
            const EventsOf<NoteTriggerEvent> events(inport);
            notes = events.events;
            count = events.count;
        } else {
            const EventsOf<BoolEvent> events(inport);
            flags = events.events;
            count = events.count;
        }
    }
    std::int32_t time(std::int32_t i) const noexcept { return flags ? flags[i].time : notes[i].time; }
    bool open(std::int32_t i) const noexcept { return flags ? flags[i].value : notes[i].gate != 0; }

    const BoolEvent* flags = nullptr;
    const NoteTriggerEvent* notes = nullptr;
    std::int32_t count = 0;
};

// With 48000 frames per second a unit is 1/12000 s, so a segment of 5 ms gets a step of 1/60 and
// lasts sixty groups.
float segmentStep(float unit, float seconds) noexcept
{
    return seconds > 0 ? unit / seconds : 1.0f;
}

} // namespace

float ahdsrShape(float k, float x) noexcept
{
    const auto f = [k](float v) { return (k + 1 - k * v) * v; };
    return f(f(x));
}

AhdsrAtomProcessor::AhdsrAtomProcessor(const ProcessorCreationRecord& record,
                                       const ProcessorCreationParameters& parameters)
{
    createPorts(record, parameters);
    // The counts are tested first, so the kinds are looked at only when there are two outports.
    supported_ = inportCount() == ahdsrInportTotal && outportCount() == 2 &&
                 audioChannels(record.outputs.kinds[0]) > 0 &&
                 (record.outputs.kinds[1] == PortKind::boolParameter ||
                  record.outputs.kinds[1] == PortKind::boolAutomation);
    if (!supported_) {
        reportProcessorFault(base::core::String("Not implemented"), __FILE__, __LINE__);
        return;
    }
    activityIsParameter_ = isDiscreteParameterKind(record.outputs.kinds[1]);
    gateIsTrigger_ = record.inputs.kinds[0] == PortKind::noteTrigger;
    pushActivity(0, false);
}

ProcessFunction AhdsrAtomProcessor::getProcessFunction()
{
    return supported_ ? ProcessFunction::of<&AhdsrAtomProcessor::process>(this) : ProcessFunction{};
}

void AhdsrAtomProcessor::pushActivity(std::int32_t time, bool value)
{
    static_cast<EventOutport&>(*outports_[1]).writable<BoolEvent>().push({time, value});
}

void AhdsrAtomProcessor::deactivate()
{
    segment_ = Segment::idle;
    phase_ = current_ = 0;
    // The outport is touched only while the activity is open. Old events are carried or cleared
    // first, as in a slice, so the closing event does not queue up behind them.
    if (supported_ && active_) {
        auto& activity = static_cast<EventOutport&>(*outports_[1]);
        if (activityIsParameter_)
            static_cast<DiscreteParameterOutport&>(activity).carryLastValue();
        else
            activity.writableBuffer().clear();
        pushActivity(0, false);
        active_ = false;
    }
}

// Every gate event restarts the phase. Opening an envelope that is already open starts it over
// without a second activity event, and the jump in level is spread over the next four frames
// because the current level is kept.
void AhdsrAtomProcessor::applyGate(bool open, std::int32_t time, float attackStep)
{
    if (open) {
        if (!active_) {
            pushActivity(time, true);
            active_ = true;
        }
        segment_ = attackStep > holdInsteadOfAttack ? Segment::hold : Segment::attack;
    } else if (current_ != 0) {
        // The release starts from the level actually reached, so closing during the attack does
        // not jump. A further close during the release starts it again from the lower level.
        releaseLevel_ = current_;
        segment_ = Segment::release;
    } else {
        // Already silent: the envelope is over, and so is its activity.
        segment_ = Segment::idle;
        releaseLevel_ = 0;
        if (active_) {
            pushActivity(time, false);
            active_ = false;
        }
    }
    phase_ = 0;
}

void AhdsrAtomProcessor::process(const BlockContext& context)
{
    // Done before the early returns below, so that a slice without changes does not repeat the
    // events of the one before.
    auto& activity = static_cast<EventOutport&>(*outports_[1]);
    if (activityIsParameter_)
        static_cast<DiscreteParameterOutport&>(activity).carryLastValue();
    else
        activity.writableBuffer().clear();

    const GateEvents gate(inports_[ahdsrGateInport].get(), gateIsTrigger_);
    std::int32_t next = 0;
    // The value its source carries from before the slice is no new opening or closing.
    while (next < gate.count && gate.time(next) == carriedEventTime)
        ++next;
    const bool events = next < gate.count;

    AudioBuffer& out = *audioOutputOf(outports_[0]);
    const AudioBuffer& sustain = *audioInputOf(inports_[ahdsrSustainInport].get());
    if (segment_ == Segment::idle && !events) {
        fillConstant(out, 0);
        return;
    }
    if (segment_ == Segment::sustain && !events && sustain.isConstant()) {
        // The level is stored so that a release or a ramp in a later slice starts from what was
        // last heard.
        current_ = monoAt(sustain, 0);
        fillConstant(out, current_);
        return;
    }

    const auto first = [this](std::int32_t port) { return monoAt(*audioInputOf(inports_[port].get()), 0); };
    const float unit = float(4.0 / context.sampleRate);
    const float attackTime = first(ahdsrAttackTimeInport);
    const float attackStep = attackTime > shortestAttack ? unit / attackTime : 1.0f;
    const float holdStep = segmentStep(unit, first(ahdsrHoldTimeInport));
    const float decayStep = segmentStep(unit, first(ahdsrDecayTimeInport));
    const float releaseStep = segmentStep(unit, first(ahdsrReleaseTimeInport));
    const float attackShape = first(ahdsrAttackShapeInport);
    const float decayShape = first(ahdsrDecayShapeInport);
    const float releaseShape = first(ahdsrReleaseShapeInport);

    const std::int32_t frames = context.frames;
    out.stride = out.channels;
    for (std::int32_t i = 0; i < frames; i += 4) {
        // Event times count 256 units per frame, so group 0 takes an event before 1024. With
        // events at frames 1 and 2, the first acts in group 0 and the second waits for group 1.
        if (next < gate.count && gate.time(next) < (i + 4) * 256) {
            applyGate(gate.open(next), i * 256, attackStep);
            ++next;
        }
        // The limit at 1 makes a segment land exactly on its end value even when the last step
        // would pass it.
        const auto advance = [this](float step) { phase_ = std::min(phase_ + step, 1.0f); };
        float w = 0;
        switch (segment_) {
        case Segment::idle:
            break;
        case Segment::attack:
            advance(attackStep);
            w = ahdsrShape(attackShape, phase_);
            break;
        case Segment::hold:
            advance(holdStep);
            w = 1;
            break;
        case Segment::decay: {
            advance(decayStep);
            const float level = monoAt(sustain, i);
            // The shape runs backwards from 1 to 0 and is scaled into the span between 1 and the
            // sustain level. Halfway through a straight decay to 0.5 this gives 0.5 * 0.5 + 0.5 =
            // 0.75.
            w = ahdsrShape(decayShape, 1 - phase_) * (1 - level) + level;
            break;
        }
        case Segment::sustain:
            w = monoAt(sustain, i);
            break;
        case Segment::release:
            advance(releaseStep);
            w = ahdsrShape(releaseShape, 1 - phase_) * releaseLevel_;
            break;
        }
        // The last group is cut short when the slice length is not a multiple of four. A rise from
        // 0 to 1 writes 0.25, 0.5, 0.75 and 1, so a full group ends exactly on its value.
        const std::int32_t end = std::min(i + 4, frames);
        for (std::int32_t j = 0; i + j < end; ++j)
            writeToEveryChannel(out, i + j, w * float(j + 1) * 0.25f + current_ * float(3 - j) * 0.25f);
        current_ = w;

        // The next segment begins with the following group. Idle and sustain never advance the
        // phase, so they do not come through here.
        if (phase_ >= 1) {
            phase_ = 0;
            switch (segment_) {
            case Segment::attack:
                segment_ = Segment::hold;
                break;
            case Segment::hold:
                segment_ = Segment::decay;
                break;
            case Segment::decay:
                segment_ = Segment::sustain;
                break;
            case Segment::release:
                segment_ = Segment::idle;
                if (active_) {
                    pushActivity(i * 256, false);
                    active_ = false;
                }
                break;
            default:
                break;
            }
        }
    }
    // These events change the state and the activity at their own times, and the sound follows in
    // the next slice.
    for (; next < gate.count; ++next)
        applyGate(gate.open(next), gate.time(next), attackStep);
}

} // namespace engine

/*
 * Small event processors that work slice by slice: they generate, repeat, count, filter or convert
 * timed events, or turn events into audio and audio into events. Each constructor creates its
 * ports, checks their number and kinds and records the result in supported_; without it
 * getProcessFunction returns an empty function, which is why the process methods cast ports
 * unchecked. Event times count 1/256 frames, so a frame index is multiplied by 256 to make a time.
 * Phases, countdowns and step positions live in members, which lets a period or hold run on across
 * slice borders.
 */
#include "engine/core/processors/events/EventAtomProcessors.h"

#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/graph/Arguments.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/processors/lfo/TransportHistory.h"

#include "base/core/String.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace engine {

namespace {

// The rate of the frames this processor sees, doubled by each step of rateShift: 48000 with a
// shift of 1 gives 96000.
std::int32_t processingRate(const ProcessorCreationRecord& record)
{
    return record.format.sampleRate << record.rateShift;
}

// Compares port counts only. Callers put it first in their && chains so that the kinds[] reads
// after it stay in range.
bool kindsAre(const ProcessorCreationRecord& record, std::int32_t inputs, std::int32_t outputs)
{
    return record.inputs.count == inputs && record.outputs.count == outputs;
}

bool isValueKind(PortKind kind)
{
    return kind == PortKind::floatValue || kind == PortKind::intValue || kind == PortKind::intParameter;
}

// Needs createPorts to have run and port to be below the record's input count, since neither index
// is checked.
ControlInput controlOf(const std::vector<std::unique_ptr<Inport>>& inports,
                       const ProcessorCreationRecord& record, std::int32_t port)
{
    return {inports[std::size_t(port)].get(), record.inputs.kinds[port]};
}

// The cast and the event type are unchecked: E must match the outport kind that the constructor
// tested.
template <typename E> EventBuffer<E>& outputOf(std::unique_ptr<Outport>& outport)
{
    return static_cast<EventOutport&>(*outport).writable<E>();
}

// The 8-byte value events of an inport, float or int alike, read as {time, 32 bits} without
// knowing their type.
struct RawValueEvents
{
    explicit RawValueEvents(const Inport* inport) noexcept
    {
        // An unconnected inport, or a buffer whose events have another size, leaves count at 0 and
        // so reads as a slice without events.
        if (const EventBufferBase* buffer = inport ? resolvedEventBuffer(inport->source()) : nullptr) {
            if (buffer->eventSize() == sizeof(IntEvent)) {
                data = buffer->data();
                count = buffer->count();
            }
        }
    }
    IntEvent operator[](std::int32_t i) const noexcept
    {
        // Copying the bytes avoids reading a FloatEvent through an IntEvent pointer; a float's
        // bits arrive unchanged in value.
        IntEvent e;
        std::memcpy(&e, data + std::size_t(i) * sizeof(IntEvent), sizeof e);
        return e;
    }

    const std::byte* data = nullptr;
    std::int32_t count = 0;
};

// Seconds as whole frames, truncated; 0 or less and NaN give 0, and the count saturates.
std::int32_t framesOf(double seconds, double rate)
{
    const double frames = seconds * rate;
    if (!(frames > 0))
        return 0;
    // The limit is tested before the cast because converting a double outside the int range is
    // undefined.
    return frames >= 2147483647.0 ? std::numeric_limits<std::int32_t>::max() : std::int32_t(frames);
}

// The result may equal frames, one past the last frame, so it suits the end of a range but not an
// index: time 1000 gives 3 in a long slice and 2 in a slice of 2 frames.
std::int32_t frameOf(std::int32_t time, std::int32_t frames)
{
    return time < 0 ? 0 : std::min(time >> 8, frames);
}

} // namespace

// --- Clock -----------------------------------------------------------------------------------------

ClockAtomProcessor::ClockAtomProcessor(const ProcessorCreationRecord& record,
                                       const ProcessorCreationParameters& parameters)
{
    createPorts(record, parameters);
    supported_ =
        record.inputs.count >= 1 && record.outputs.count == 1 && record.outputs.kinds[0] == PortKind::trigger;
    if (supported_)
        rate_ = controlOf(inports_, record, 0);
}

ProcessFunction ClockAtomProcessor::getProcessFunction()
{
    return supported_ ? ProcessFunction::of<&ClockAtomProcessor::process>(this) : ProcessFunction{};
}

void ClockAtomProcessor::process(const BlockContext& context) noexcept
{
    auto& out = outputOf<Event>(outports_[0]);
    out.clear();
    const double r = rate_.first(0);
    bool sync = false;
    if (inportCount() > 1 && inports_[1]->isConnected()) {
        const EventsOf<BoolEvent> events(inports_[1].get());
        // The last event decides the mode for the whole slice; with no events the clock runs free.
        sync = events.count > 0 && events.events[events.count - 1].value;
        if (!events.onlyCarried())
            phase_ = 0;
    }
    const std::int32_t frames = context.frames;
    const double rate = context.sampleRate;
    if (!sync) {
        // Here the rate is triggers per second: 480 at 48000 frames per second adds 0.01 a frame.
        // The cap of 1 limits the phase to one trigger a frame, and NaN is replaced because it
        // would stay in phase_ for good.
        double d = std::min(r / rate, 1.0);
        if (std::isnan(d))
            d = 0;
        for (std::int32_t i = 0; i < frames; ++i) {
            // The phase is tested before it grows and must exceed 1. Starting at 0 with d = 0.5,
            // it reads 0, 0.5, 1, 1.5, so the first trigger falls on frame 3 and the next on frame
            // 5.
            while (phase_ > 1) {
                out.push({i * 256});
                phase_ -= 1;
            }
            phase_ += d;
        }
        return;
    }
    if (!(r > 0))
        return; // a period of 0 or less has no grid
    if (!context.isPlaying) {
        // In sync mode r is a period in units of four beats. With r = 0.25 and tempo 120, the
        // stopped clock advances by 120 / 240 / 0.25 = 2 periods a second, keeping the tempo
        // without a transport position.
        const double d = std::min(1.0 / rate / r * (context.tempo / 240), 1.0);
        for (std::int32_t i = 0; i < frames; ++i) {
            // Besides 0 and negative steps, this keeps a NaN step out of phase_.
            if (d > 0)
                phase_ += d;
            while (phase_ > 1) {
                out.push({i * 256});
                phase_ -= 1;
            }
        }
        return;
    }
    for (std::int32_t i = 0; i < frames; ++i) {
        // While playing, the trigger follows the song position: with r = 0.25, beat 2.5 lies in
        // grid cell 2 and a trigger comes when the cell becomes 3. Any change counts, so a jump
        // backwards or over several cells gives one trigger.
        const double k = std::trunc(context.beatAtFrame(i) * 0.25 / r);
        // Skips NaN and positions too large for the cast to a 64-bit integer.
        if (!(std::fabs(k) < 9.0e18))
            continue;
        const auto grid = std::int64_t(k);
        if (grid != lastGridIndex_) {
            out.push({i * 256});
            lastGridIndex_ = grid;
        }
    }
}

// --- Step sequencer ------------------------------------------------------------------------------

StepSequencerAtomProcessor::StepSequencerAtomProcessor(const ProcessorCreationRecord& record,
                                                       const ProcessorCreationParameters& parameters)
{
    createPorts(record, parameters);
    supported_ = kindsAre(record, 5, 1) && record.outputs.kinds[0] == PortKind::intParameter;
    if (!supported_)
        return;
    rate_ = controlOf(inports_, record, 0);
    sync_ = controlOf(inports_, record, 1);
    groove_ = controlOf(inports_, record, 2);
    count_ = controlOf(inports_, record, 3);
    // Gives the outport a value, step 0, before the first slice is processed.
    outputOf<IntEvent>(outports_[0]).push({0, 0});
}

void StepSequencerAtomProcessor::applyAttribute(std::int32_t messageId, Arguments* arguments)
{
    if (messageId == alignmentDelayAttribute && arguments && arguments->count() > 0)
        delay_ = arguments->int32At(0);
}

ProcessFunction StepSequencerAtomProcessor::getProcessFunction()
{
    return supported_ ? ProcessFunction::of<&StepSequencerAtomProcessor::process>(this) : ProcessFunction{};
}

// Steps per second, or per beat when synchronised. The cap keeps a step at least 0.01 long in
// either unit; a rate of 0 makes the length in startStep infinite, which holds the step.
double StepSequencerAtomProcessor::rateAt(std::int32_t frame) const noexcept
{
    return std::min(rate_.at(frame, 0), 100.0);
}

// Without a table or a running transport the tempo alone decides: 120 at 48000 frames per second
// is 2 / 48000 beats a frame. The table is indexed without the rate shift, so neighbouring frames
// share an entry when rateShift is above 0.
double StepSequencerAtomProcessor::frameBeats(const BlockContext& context, bool playing,
                                              std::int32_t frame) const noexcept
{
    if (playing && context.beatsPerFrameTable)
        return context.beatsPerFrameTable[frame >> context.rateShift];
    return context.tempo / 60 / context.sampleRate;
}

void StepSequencerAtomProcessor::pushStep(std::int32_t time, std::int32_t index) noexcept
{
    outputOf<IntEvent>(outports_[0]).push({time, index});
}

// Settles how the slice is cut, then lets advance play the pieces. A transport start comes before
// a stop, and either comes before a reset event in the same slice.
void StepSequencerAtomProcessor::process(const BlockContext& context) noexcept
{
    static_cast<DiscreteParameterOutport&>(*outports_[0]).carryLastValue();
    const std::int32_t frames = context.frames;
    // At least 1, because synchronise takes a remainder by this count.
    stepCount_ = std::max(1, std::int32_t(count_.last(1)));
    grooveOn_ = groove_.last(0) != 0;

    std::int32_t resetTime = 0;
    bool reset = false;
    if (inports_[4]->isConnected()) {
        // Any event kind: only the time, the first field of every event, is read.
        const auto* buffer = resolvedEventBuffer(inports_[4]->source());
        if (buffer && buffer->count() > 0) {
            const std::byte* last =
                buffer->data() + std::size_t(buffer->count() - 1) * std::size_t(buffer->eventSize());
            std::memcpy(&resetTime, last, sizeof resetTime);
            // Only the last event is looked at, and a value carried over from an earlier slice is
            // no reset.
            reset = resetTime != carriedEventTime;
        }
    }

    std::int32_t started = -1;
    std::int32_t stopped = -1;
    for (std::int32_t f = 0; f < frames && (started < 0 || stopped < 0); ++f) {
        const lfo::TransportMoment moment = lfo::alignedTransport(context, f, delay_);
        if (started < 0 && moment.started())
            started = f;
        if (stopped < 0 && moment.stopped())
            stopped = f;
    }

    const std::int32_t split = started >= 0 ? started : stopped;
    if (split >= 0) {
        // advance reads the transport only at its first frame, so the slice has to be cut exactly
        // where the transport starts or stops.
        advance(context, 0, split);
        advance(context, split, frames);
    } else if (reset) {
        const std::int32_t r = frameOf(resetTime, frames);
        advance(context, 0, r);
        // The step event is sent only if the sequence is not already at 0, but the step's time
        // restarts in both cases.
        if (stepIndex_ != 0) {
            pushStep(std::max(resetTime, 0), 0);
            stepIndex_ = 0;
        }
        // startStep adds to timeToNext_ and subtracts grooveOffset_, so both must be cleared first
        // for the new step to get its full length.
        timeToNext_ = 0;
        grooveOffset_ = 0;
        // r equals frames when the reset lies at the slice's end or beyond, hence the bound for
        // reading controls at a frame.
        startStep(context, std::min(r, frames - 1));
        advance(context, r, frames);
    } else {
        advance(context, 0, frames);
    }
}

// Moves the sequence over frames from..to - 1. timeToNext_ counts seconds when running free and
// beats when synchronised, so the span must be measured in the unit of the current mode.
void StepSequencerAtomProcessor::advance(const BlockContext& context, std::int32_t from,
                                         std::int32_t to) noexcept
{
    if (from >= to)
        return;
    bool playing = false;
    if (synchronisedStep_) {
        const lfo::TransportMoment moment = lfo::alignedTransport(context, from, delay_);
        playing = moment.playing;
        if (moment.started())
            synchronise(context, from);
    }
    double span;
    if (!synchronisedStep_)
        span = double(to - from) / context.sampleRate;
    else if (playing && context.continuousBeatTable)
        span = context.continuousBeatTable[to >> context.rateShift] -
               context.continuousBeatTable[from >> context.rateShift];
    else if (playing && context.beatsPerFrameTable) {
        span = 0;
        for (std::int32_t f = from; f < to; ++f)
            span += frameBeats(context, true, f);
    } else
        span = double(to - from) * frameBeats(context, false, from);
    // When no step ends within the range, one subtraction replaces the frame loop. An exact fit
    // leaves 0, and the step then falls on the first frame of the next range.
    if (span <= timeToNext_) {
        timeToNext_ -= span;
        return;
    }
    // Frame by frame; a step that changes the mode changes the unit of the frames after it.
    for (std::int32_t f = from; f < to; ++f) {
        timeToNext_ -= synchronisedStep_ ? frameBeats(context, playing, f) : 1 / context.sampleRate;
        if (timeToNext_ > 0)
            continue;
        // Also returns to 0 when the count has shrunk below the current step: at step 6 with a
        // count of 4, the next is 0. After synchronise has left -1, the next is 0 as well.
        const std::int32_t next = stepIndex_ + 1 < stepCount_ ? stepIndex_ + 1 : 0;
        // With a count of 1 the step stays 0 and no event is sent, yet startStep still times the
        // next round.
        if (next != stepIndex_) {
            pushStep(f * 256, next);
            stepIndex_ = next;
        }
        startStep(context, f);
    }
}

// Adds the new step's length to timeToNext_ instead of assigning it: the loop in advance leaves a
// small negative overshoot there, and keeping it stops the steps from drifting.
void StepSequencerAtomProcessor::startStep(const BlockContext& context, std::int32_t frame) noexcept
{
    const bool sync = sync_.isConnected() && sync_.at(frame, 0) != 0;
    // The remainder is in the old mode's unit, seconds or beats, and means nothing in the new one.
    if (sync != synchronisedStep_)
        timeToNext_ = 0;
    synchronisedStep_ = sync;
    const double length = 1 / rateAt(frame);
    if (!sync || !grooveOn_) {
        timeToNext_ += length;
        return;
    }
    const double beat = lfo::alignedTransport(context, frame, delay_).beat;
    // Removes the current step's groove shift before applying the next one, so shifts do not add
    // up. At beat 1.1 with offset 0.1 and length 0.5, the plain start is 1.5; if the groove moves
    // it to 1.58, the new offset is 0.08 and the wait 0.48.
    const double unshifted = beat + length - grooveOffset_;
    const double shifted = context.applyGrooveOffset(unshifted);
    grooveOffset_ = shifted - unshifted;
    timeToNext_ += shifted - beat;
}

// Finds the first step boundary at or after the current beat. At beat 2.3 with rate 4, ceil(9.2) =
// 10, so the boundary is beat 2.5 and the wait 0.2. With 8 steps that boundary begins step 2, and
// stepIndex_ becomes 1 because advance adds one on arrival.
void StepSequencerAtomProcessor::synchronise(const BlockContext& context, std::int32_t frame) noexcept
{
    const double c = lfo::alignedTransport(context, frame, delay_).beat;
    const double rate = rateAt(frame);
    const double steps = std::ceil(c * rate);
    if (!(rate > 0) || !(std::fabs(steps) < 9.0e18)) {
        // Without a usable grid, -1 and a wait of 0 make step 0 start on the next frame processed.
        stepIndex_ = -1;
        timeToNext_ = 0;
        grooveOffset_ = 0;
        return;
    }
    const auto n = std::int64_t(steps);
    const double unshifted = double(n) / rate;
    const double start = grooveOn_ ? context.applyGrooveOffset(unshifted) : unshifted;
    grooveOffset_ = start - unshifted;
    timeToNext_ = start - c;
    // The second remainder keeps negative positions in range: n = -3 with 8 steps gives 5, not -3.
    stepIndex_ = std::int32_t(((n % stepCount_) + stepCount_) % stepCount_) - 1;
}

// --- Event repeater ------------------------------------------------------------------------------

EventRepeaterAtomProcessor::EventRepeaterAtomProcessor(const ProcessorCreationRecord& record,
                                                       const ProcessorCreationParameters& parameters)
    : rate_(processingRate(record))
{
    createPorts(record, parameters);
    supported_ =
        kindsAre(record, 3, 1) && isValueKind(record.inputs.kinds[0]) && isValueKind(record.outputs.kinds[0]);
    if (!supported_)
        return;
    interval_ = controlOf(inports_, record, 1);
    duration_ = controlOf(inports_, record, 2);
}

void EventRepeaterAtomProcessor::deactivate()
{
    // Pending repeats are dropped, so none sounds after the next activation. countdown_ may keep
    // its value, as it has no effect without repeats left.
    repeatsLeft_ = 0;
    value_ = 0;
}

ProcessFunction EventRepeaterAtomProcessor::getProcessFunction()
{
    return supported_ ? ProcessFunction::of<&EventRepeaterAtomProcessor::process>(this) : ProcessFunction{};
}

void EventRepeaterAtomProcessor::process(const BlockContext& context) noexcept
{
    EventBufferBase& out = static_cast<EventOutport&>(*outports_[0]).writableBuffer();
    out.clear();
    const double interval = interval_.first(0);
    const std::int32_t c = std::max(1, framesOf(interval, rate_));
    // Counts the original event too: duration 1 and interval 0.25 give 4, the event and three
    // repeats. A duration shorter than the interval gives 0, which still passes the event itself.
    // An interval of 0 or less, or NaN, leaves 1, so events pass without repeats.
    std::int32_t count = 1;
    if (interval * rate_ > 0) {
        const double n = std::trunc(duration_.first(0) / interval);
        count = n >= 2147483647.0 ? std::numeric_limits<std::int32_t>::max() : n > 0 ? std::int32_t(n) : 0;
    }
    // Value events of 32 bits, float or int: copied as they are.
    const RawValueEvents in(inports_[0].get());
    std::int32_t next = 0;
    // A carried value is not a new event and must not start a series of repeats.
    while (next < in.count && in[next].time == carriedEventTime)
        ++next;
    for (std::int32_t j = 0; j < context.frames; ++j) {
        while (next < in.count && in[next].time <= j * 256) {
            const IntEvent e = in[next++];
            out.pushBytes(&e);
            value_ = e.value;
            // A new event replaces the series still running, taking over its value, count and
            // countdown.
            repeatsLeft_ = count - 1;
            countdown_ = c;
        }
        // The countdown also drops at the end of the frame that set it, so repeats are exactly c
        // frames apart: set to 3 at frame 10, it reaches 0 after frame 12 and the repeat goes out
        // at frame 13.
        if (repeatsLeft_ > 0 && countdown_ == 0) {
            const IntEvent copy{j * 256, value_};
            out.pushBytes(&copy);
            --repeatsLeft_;
            countdown_ = c;
        }
        if (countdown_ > 0)
            --countdown_;
    }
}

// --- Counter -------------------------------------------------------------------------------------

IntCounterProcessor::IntCounterProcessor(const ProcessorCreationRecord& record,
                                         const ProcessorCreationParameters& parameters)
{
    createPorts(record, parameters);
    const auto isInt = [](PortKind kind) {
        return kind == PortKind::intValue || kind == PortKind::intParameter;
    };
    supported_ = kindsAre(record, 2, 1) && isInt(record.inputs.kinds[0]) && isInt(record.inputs.kinds[1]) &&
                 isInt(record.outputs.kinds[0]);
}

ProcessFunction IntCounterProcessor::getProcessFunction()
{
    return supported_ ? ProcessFunction::of<&IntCounterProcessor::process>(this) : ProcessFunction{};
}

// Merges two time-ordered inputs into one output: a set event replaces the counter, an add event
// changes it, and each sends the new value at its own time.
void IntCounterProcessor::process(const BlockContext&) noexcept
{
    auto& out = outputOf<IntEvent>(outports_[0]);
    out.clear();
    const EventsOf<IntEvent> set(inports_[0].get());
    const EventsOf<IntEvent> add(inports_[1].get());
    std::int32_t s = 0;
    std::int32_t a = 0;
    // Carried values of parameter sources are not events of this slice.
    while (s < set.count && set.events[s].time == carriedEventTime)
        ++s;
    while (a < add.count && add.events[a].time == carriedEventTime)
        ++a;
    while (s < set.count || a < add.count) {
        // 64 bits, so that adding two 32-bit values cannot overflow before the wrap and the clamp.
        std::int64_t counter = counter_;
        std::int32_t time;
        // At equal times the add event comes first.
        if (a < add.count && (s >= set.count || add.events[a].time <= set.events[s].time)) {
            time = add.events[a].time;
            counter += add.events[a++].value;
        } else {
            time = set.events[s].time;
            counter = set.events[s++].value;
        }
        // Passing highest continues from lowest with the excess kept: in the range 0 to 7, 8
        // becomes 0 and 9 becomes 1. Set values go through the same wrap.
        if (counter > highest)
            counter = lowest + (counter - highest - 1);
        counter_ = std::int32_t(std::clamp<std::int64_t>(counter, std::numeric_limits<std::int32_t>::min(),
                                                         std::numeric_limits<std::int32_t>::max()));
        out.push({time, counter_});
    }
}

// --- Decimal event filter ------------------------------------------------------------------------

DecimalEventFilterAtomProcessor::DecimalEventFilterAtomProcessor(
    const ProcessorCreationRecord& record, const ProcessorCreationParameters& parameters,
    DecimalEventFilterSettings settings)
    : settings_(settings)
{
    createPorts(record, parameters);
    supported_ =
        kindsAre(record, 1, 1) && record.outputs.kinds[0] == PortKind::floatValue &&
        (record.inputs.kinds[0] == PortKind::floatValue || record.inputs.kinds[0] == PortKind::noteTrigger);
    triggers_ = supported_ && record.inputs.kinds[0] == PortKind::noteTrigger;
    // An unknown comparison is reported once here, at construction, and does not prevent
    // processing.
    if (settings.comparison < 0 || settings.comparison > 9)
        reportProcessorFault(base::core::String("Not implemented"), __FILE__, __LINE__);
}

// Codes 6 to 9 repeat 4, 3, 2 and 1. NaN on either side passes both 0 and 5, but none of the
// ordered comparisons.
bool DecimalEventFilterAtomProcessor::passes(std::int32_t comparison, double x, double v) noexcept
{
    switch (comparison) {
    case 0:
        return x == v || std::isnan(x) || std::isnan(v);
    case 1:
    case 9:
        return x > v;
    case 2:
    case 8:
        return x < v;
    case 3:
    case 7:
        return x >= v;
    case 4:
    case 6:
        return x <= v;
    case 5:
        return x != v;
    default:
        return false; // an unknown comparison passes nothing
    }
}

ProcessFunction DecimalEventFilterAtomProcessor::getProcessFunction()
{
    return supported_ ? ProcessFunction::of<&DecimalEventFilterAtomProcessor::process>(this)
                      : ProcessFunction{};
}

void DecimalEventFilterAtomProcessor::process(const BlockContext&) noexcept
{
    auto& out = outputOf<FloatEvent>(outports_[0]);
    out.clear();
    if (triggers_) {
        const EventsOf<NoteTriggerEvent> in(inports_[0].get());
        for (std::int32_t i = 0; i < in.count; ++i) {
            // Note triggers are compared as 1 for gate on and 0 for gate off: comparison 1 with
            // value 0.5 lets only the gate-on events through.
            const float x = in.events[i].gate ? 1.0f : 0.0f;
            if (passes(settings_.comparison, x, settings_.value))
                out.push({in.events[i].time, x});
        }
        return;
    }
    const EventsOf<FloatEvent> in(inports_[0].get());
    for (std::int32_t i = 0; i < in.count; ++i) {
        if (passes(settings_.comparison, in.events[i].value, settings_.value))
            out.push(in.events[i]);
    }
}

// --- Gate detector -------------------------------------------------------------------------------

GateDetectorAtomProcessor::GateDetectorAtomProcessor(const ProcessorCreationRecord& record,
                                                     const ProcessorCreationParameters& parameters)
    : rate_(processingRate(record))
{
    createPorts(record, parameters);
    supported_ = kindsAre(record, 4, 1) && isAudioKind(record.inputs.kinds[0]) &&
                 record.outputs.kinds[0] == PortKind::boolParameter;
    if (!supported_)
        return;
    open_ = controlOf(inports_, record, 1);
    close_ = controlOf(inports_, record, 2);
    hold_ = controlOf(inports_, record, 3);
    outputOf<BoolEvent>(outports_[0]).push({0, false});
}

ProcessFunction GateDetectorAtomProcessor::getProcessFunction()
{
    return supported_ ? ProcessFunction::of<&GateDetectorAtomProcessor::process>(this) : ProcessFunction{};
}

// Opens above one threshold and closes after enough frames below another. Thresholds and hold are
// read once per slice, and a changed hold takes effect when the countdown is next reloaded.
void GateDetectorAtomProcessor::process(const BlockContext& context) noexcept
{
    auto& port = static_cast<DiscreteParameterOutport&>(*outports_[0]);
    port.carryLastValue();
    auto& out = port.writable<BoolEvent>();
    const AudioBuffer& audio = *audioInputOf(inports_[0].get());
    const double open = open_.first(0);
    const double close = close_.first(0);
    const std::int32_t hold = framesOf(hold_.first(0), rate_);
    for (std::int32_t i = 0; i < context.frames; ++i) {
        const double level = std::fabs(monoAt(audio, i));
        if (!isOpen_) {
            if (level > open) {
                isOpen_ = true;
                countdown_ = hold;
                out.push({i * 256, true});
            }
        } else if (level > open) {
            countdown_ = hold;
        } else if (level < close && --countdown_ <= 0) {
            isOpen_ = false;
            out.push({i * 256, false});
        }
    }
}

// --- Held impulse --------------------------------------------------------------------------------

HeldImpulseAtomProcessor::HeldImpulseAtomProcessor(const ProcessorCreationRecord& record,
                                                   const ProcessorCreationParameters& parameters)
    : rate_(processingRate(record))
{
    createPorts(record, parameters);
    supported_ = kindsAre(record, 2, 1) && record.inputs.kinds[0] == PortKind::floatValue &&
                 record.outputs.kinds[0] == PortKind::audioMono;
    if (supported_)
        hold_ = controlOf(inports_, record, 1);
}

ProcessFunction HeldImpulseAtomProcessor::getProcessFunction()
{
    return supported_ ? ProcessFunction::of<&HeldImpulseAtomProcessor::process>(this) : ProcessFunction{};
}

void HeldImpulseAtomProcessor::process(const BlockContext& context) noexcept
{
    AudioBuffer& out = *audioOutputOf(outports_[0]);
    const EventsOf<FloatEvent> in(inports_[0].get());
    // With nothing held and no event the output is a constant zero, marked by stride 0; the path
    // below must set the stride back to 1 before writing frames.
    if (in.count == 0 && countdown_ <= 0) {
        std::fill_n(out.data(), AudioBuffer::constantFloats, 0.0f);
        out.stride = 0;
        return;
    }
    out.stride = 1;
    const std::int32_t d = framesOf(hold_.first(0), rate_);
    std::int32_t next = 0;
    for (std::int32_t j = 0; j < context.frames; ++j) {
        // Of several events due at the same frame the last one wins, and each restarts the hold.
        for (; next < in.count && in.events[next].time <= j * 256; ++next) {
            value_ = in.events[next].value;
            countdown_ = d;
        }
        // The hold includes the starting frame: 3 frames from frame 10 sound at 10, 11 and 12. A
        // hold of 0 gives no sound.
        out.data()[j] = countdown_ > 0 ? value_ : 0.0f;
        if (countdown_ > 0)
            --countdown_;
    }
}

// --- Note triggers to decimal events -------------------------------------------------------------

NoteEventToDecimalEventAtomProcessor::NoteEventToDecimalEventAtomProcessor(
    const ProcessorCreationRecord& record, const ProcessorCreationParameters& parameters)
{
    createPorts(record, parameters);
    supported_ = kindsAre(record, 2, 2) && record.inputs.kinds[0] == PortKind::noteTrigger &&
                 record.outputs.kinds[0] == PortKind::floatValue &&
                 record.outputs.kinds[1] == PortKind::floatValue;
    if (supported_)
        range_ = controlOf(inports_, record, 1);
}

ProcessFunction NoteEventToDecimalEventAtomProcessor::getProcessFunction()
{
    return supported_ ? ProcessFunction::of<&NoteEventToDecimalEventAtomProcessor::process>(this)
                      : ProcessFunction{};
}

void NoteEventToDecimalEventAtomProcessor::process(const BlockContext& context) noexcept
{
    auto& gains = outputOf<FloatEvent>(outports_[0]);
    auto& triggers = outputOf<FloatEvent>(outports_[1]);
    gains.clear();
    triggers.clear();
    const EventsOf<NoteTriggerEvent> in(inports_[0].get());
    for (std::int32_t i = 0; i < in.count; ++i) {
        const NoteTriggerEvent& e = in.events[i];
        // Gate-off events produce nothing on either outport, so gains and triggers stay paired one
        // to one with equal times.
        if (!e.gate)
            continue;
        // The frame is clamped because an event's time may lie outside the slice, where an audio
        // range has no sample to read.
        const double range = range_.at(std::clamp(e.time >> 8, 0, std::max(context.frames - 1, 0)), 0);
        const double v = double(std::int8_t(e.velocity));
        // The range is the span in decibels below full velocity: with 40, velocity 127 gives 1 and
        // velocity 0 gives 10^-2 = 0.01. An unconnected range reads 0 and makes every gain 1.
        gains.push({e.time, float(std::pow(10.0, ((v / 127) - 1) * range * 0.05))});
        triggers.push({e.time, 1.0f});
    }
}

// --- Int event -----------------------------------------------------------------------------------

IntEventProcessor::IntEventProcessor(const ProcessorCreationRecord& record,
                                     const ProcessorCreationParameters& parameters)
{
    createPorts(record, parameters);
    supported_ =
        kindsAre(record, 1, 1) && isValueKind(record.inputs.kinds[0]) && isValueKind(record.outputs.kinds[0]);
}

void IntEventProcessor::applyAttribute(std::int32_t messageId, Arguments* arguments)
{
    if (messageId == eventValueAttribute && arguments && arguments->count() > 0)
        eventValue_ = arguments->int32At(0);
}

ProcessFunction IntEventProcessor::getProcessFunction()
{
    return supported_ ? ProcessFunction::of<&IntEventProcessor::process>(this) : ProcessFunction{};
}

// Forwards events with their times and 32 value bits untouched; nothing is converted between float
// and int.
void IntEventProcessor::process(const BlockContext&) noexcept
{
    EventBufferBase& out = static_cast<EventOutport&>(*outports_[0]).writableBuffer();
    out.clear();
    const RawValueEvents in(inports_[0].get());
    for (std::int32_t i = 0; i < in.count; ++i) {
        const IntEvent e = in[i];
        out.pushBytes(&e);
    }
}

} // namespace engine

/*
 * Cuts each block at its note events: advance() moves the beat counters up to an event, starting
 * steps and running gates on the way, then handleEvent() changes the held keys. Any change of the
 * held keys or octaves rebuilds the set of playable keys and a map from each one to the held key
 * it came from. A step picks from that set, and expressions find their values through the map.
 * timeToNext_ and gateLeft_ count down while position_ counts up, and synchronise() realigns the
 * grid with the transport. Controls are stored before the first event, since handlers and steps
 * read the stored values.
 */
#include "engine/core/processors/notes/ArpeggiatorAtomProcessor.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/EventOutport.h"
#include "engine/core/processors/lfo/TransportHistory.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

// The velocity and gate pairs fill 6 to 37 (the last is 6 + 2 * 15 + 1), so restartInport and the
// two after it depend on maxSteps.
enum Inports : std::int32_t {
    notesInport = 0,
    rateInport = 1,
    modeInport = 2,
    octavesInport = 3,
    grooveInport = 4,
    stepCountInport = 5,
    firstStepInport = 6,
    restartInport = 38,
    velocityScaleInport = 39,
    gateLengthInport = 40,
};

constexpr float releaseVelocity = 0.5f;
// A gate of this length or less sends no note-on, though its key still counts as played.
constexpr double shortestGate = 0.001; // beats

} // namespace

ArpeggiatorAtomProcessor::ArpeggiatorAtomProcessor(const ProcessorCreationRecord& record,
                                                   const ProcessorCreationParameters& parameters)
{
    createPorts(record, parameters);
    // -1 means no source key; the zeros of the array's initialiser would name key 0.
    source_.fill(-1);
    // The counts are tested first, so the kinds are read only once the ports are known to exist.
    supported_ = record.inputs.count == inportTotal && record.outputs.count == 2 &&
                 record.inputs.kinds[0] == PortKind::note && record.outputs.kinds[0] == PortKind::note &&
                 record.outputs.kinds[1] == PortKind::intParameter;
    if (!supported_)
        return;
    for (std::int32_t i = 0; i < inportTotal; ++i)
        inputs_[std::size_t(i)] = {inports_[std::size_t(i)].get(), record.inputs.kinds[i]};
    static_cast<EventOutport&>(*outports_[1]).writable<IntEvent>().push({0, 0});
}

void ArpeggiatorAtomProcessor::applyAttribute(std::int32_t messageId, Arguments* arguments)
{
    if (messageId == alignmentDelayAttribute && arguments && arguments->count() > 0)
        delay_ = arguments->int32At(0);
}

void ArpeggiatorAtomProcessor::reset() noexcept
{
    held_.reset();
    arpeggio_.reset();
    sounding_.reset();
    tracked_.reset();
    source_.fill(-1);
    octaves_ = 1;
    lastKey_ = -1;
    stepIndex_ = -1;
    timeToNext_ = gateLeft_ = position_ = nominalNext_ = 0;
    goingDown_ = restart_ = groove_ = false;
    stepCount_ = 1;
    // From 0, the next positive rate counts as a change and goes through changeRate().
    rate_ = 0;
    mode_ = 0;
    // The seed must not be zero: xorshift maps zero to zero and would stay there.
    randomState_ = 0x9E3779B9u;
    expressions_.clear();
    if (supported_) {
        auto& step = static_cast<EventOutport&>(*outports_[1]).writable<IntEvent>();
        step.clear();
        step.push({0, 0});
    }
}

ProcessFunction ArpeggiatorAtomProcessor::getProcessFunction()
{
    // process() casts the ports without checking them, so an unsupported layout gets an empty
    // function.
    return supported_ ? ProcessFunction::of<&ArpeggiatorAtomProcessor::process>(this) : ProcessFunction{};
}

void ArpeggiatorAtomProcessor::process(const BlockContext& context) noexcept
{
    notes_ = &static_cast<EventOutport&>(*outports_[0]).writable<NoteEvent>();
    notes_->clear();
    static_cast<DiscreteParameterOutport&>(*outports_[1]).carryLastValue();
    const std::int32_t frames = context.frames;

    double rate = std::min(inputs_[rateInport].first(0), 100.0);
    // Written as a negation so that NaN becomes 0 as well.
    if (!(rate > 0))
        rate = 0; // no steps: a step would last for ever
    // Only a jump of more than a tenth of the old rate realigns the running step: from 4, a rate
    // of 4.5 does and 4.3 does not. A smaller change is stored all the same and sets the length of
    // the next step.
    const bool rateChanged = std::fabs(rate - rate_) > 0.1 * rate_ || (rate_ == 0 && rate != 0);
    rate_ = rate;
    if (rateChanged)
        changeRate(context);

    mode_ = std::int32_t(inputs_[modeInport].last(0));
    const auto octaves = std::int32_t(std::clamp(inputs_[octavesInport].last(1), -1.0, 12.0));
    // An octave count of 0 or -1 leaves the set of playable keys empty, while the pattern keeps
    // advancing.
    if (octaves != octaves_) {
        octaves_ = octaves;
        rebuildArpeggioKeys();
    }
    groove_ = inputs_[grooveInport].last(0) != 0;
    restart_ = inputs_[restartInport].last(0) != 0;
    stepCount_ = std::int32_t(std::clamp(inputs_[stepCountInport].last(1), 1.0, double(maxSteps)));

    for (std::int32_t f = 0; f < frames; ++f) {
        if (lfo::alignedTransport(context, f, delay_).started()) {
            if (!restart_)
                synchronise(context, 0);
            break;
        }
    }

    std::int32_t done = 0;
    const EventsOf<NoteEvent> in(inports_[notesInport].get());
    for (std::int32_t i = 0; i < in.count; ++i) {
        const NoteEvent& e = in.events[i];
        // Event times are in 256ths of a frame, so 1280 is frame 5. The lower bound keeps time
        // from running backwards when an event comes out of order. The event is handled before its
        // own frame is played, so a key pressed at frame 5 can start a step there.
        const std::int32_t frame = std::clamp(e.time >> 8, done, frames);
        advance(context, done, frame);
        done = frame;
        handleEvent(context, e);
    }
    advance(context, done, frames);
}

double ArpeggiatorAtomProcessor::frameBeats(const BlockContext& context, bool playing,
                                            std::int32_t frame) const noexcept
{
    // Stopped, a frame lasts a fixed time from the tempo: 120 / 60 / 4096 is 1/2048 beat.
    if (!playing)
        return context.tempo / 60 / context.sampleRate;
    if (context.beatsPerFrameTable)
        return context.beatsPerFrameTable[frame >> context.rateShift];
    return context.isPlaying ? context.tempo / 60 / context.sampleRate : 0.0;
}

double ArpeggiatorAtomProcessor::grooved(const BlockContext& context, double beat) const noexcept
{
    return groove_ ? context.applyGrooveOffset(beat) : beat;
}

void ArpeggiatorAtomProcessor::advance(const BlockContext& context, std::int32_t from,
                                       std::int32_t to) noexcept
{
    // Two events on one frame leave nothing to play between them.
    if (from >= to)
        return;
    // The nearer of the gate's end and the next step; a gate of 0 is not running.
    const double d = gateLeft_ > 0 && gateLeft_ < timeToNext_ ? gateLeft_ : timeToNext_;
    const bool playing = lfo::alignedTransport(context, from, delay_).playing;
    const double span = playing ? context.beatsBetween(from * 256, to * 256)
                                : double(to - from) * frameBeats(context, false, from);
    // Nothing falls due inside the stretch, so the counters move in one go. A step exactly at its
    // end belongs to the first frame of the next stretch. With d at 0 a step may be due now, which
    // needs the loop.
    if (d != 0 && d >= span) {
        timeToNext_ -= span;
        gateLeft_ = std::max(0.0, gateLeft_ - span);
        position_ += span;
    } else {
        for (std::int32_t i = from; i < to; ++i) {
            const double step = frameBeats(context, playing, i);
            // The gate is counted before a step may start, so on a shared frame the note-off
            // precedes the note-on. A gate set at frame 0 is first counted at frame 1, so 768
            // frames run out at frame 768.
            if (gateLeft_ > 0) {
                gateLeft_ = std::max(0.0, gateLeft_ - step);
                if (gateLeft_ == 0)
                    releaseSounding(i * 256);
            }
            // The countdown can pass zero between frames, hence <=. With no key held it keeps
            // falling, and the next first key resets it.
            if (timeToNext_ <= 0 && held_.any())
                playStep(context, i);
            timeToNext_ -= step;
            position_ += step;
        }
    }
    expressions_.advanceAll(context, from, to);
}

void ArpeggiatorAtomProcessor::playStep(const BlockContext& context, std::int32_t frame) noexcept
{
    const std::int32_t time = frame * 256;
    // Covers -1, which leads to step 0, and a pattern shortened under the current step: at index 7
    // with a count of 4, step 0 follows.
    const std::int32_t next = stepIndex_ + 1 < stepCount_ ? stepIndex_ + 1 : 0;
    if (next != stepIndex_)
        static_cast<EventOutport&>(*outports_[1]).writable<IntEvent>().push({time, next});
    stepIndex_ = next;

    // Step 3 reads inports 12 and 13. A velocity scale of 0 makes the product 0 and turns the step
    // into a rest.
    const double velocity = inputs_[std::size_t(firstStepInport + 2 * next)].first(0) *
                            std::clamp(inputs_[velocityScaleInport].at(frame, 1), 0.0, 1.0);
    const double gate = std::clamp(inputs_[gateLengthInport].first(0), 0.0, 100.0) *
                        inputs_[std::size_t(firstStepInport + 2 * next + 1)].first(0);

    // The step ends at the next nominal grid position (groove-shifted with the flag), measured from
    // where the arpeggiator stands: a step that fired a fraction of a frame late does not push
    // every later step back, so the steps stay on the grid while the transport plays.
    // Without a rate the step lasts until the rate comes back.
    double length = HUGE_VAL;
    // At rate 4 with nominalNext_ at 1.0 and a start at 1.001, the step lasts 0.249 and the next
    // one falls on 1.25.
    if (rate_ > 0) {
        const double nominal = 1 / rate_;
        length = grooved(context, nominalNext_ + nominal) - position_;
        nominalNext_ += nominal;
    }
    // Set before the return below, so a rest takes up its time too.
    timeToNext_ = length;
    if (velocity == 0)
        return; // a rest: what sounds goes on until its gate runs out

    releaseSounding(time);
    // The test keeps 0 * HUGE_VAL, which is NaN, out of the gate when there is no rate. sound()
    // reads gateLeft_, so it is set first.
    gateLeft_ = gate > 0 ? gate * length : 0.0;

    switch (mode_) {
    case poly:
        for (std::int32_t k = 0; k < 128; ++k) {
            if (arpeggio_.test(std::size_t(k)))
                sound(k, time, float(velocity));
        }
        break;
    case up: {
        // After the highest key above() gives -1 and above(-1) wraps to the lowest; an empty set
        // gives -1 again, which sound() ignores.
        const std::int32_t k = above(lastKey_);
        sound(k >= 0 ? k : above(-1), time, float(velocity));
        break;
    }
    case down: {
        const std::int32_t k = lastKey_ >= 0 ? below(lastKey_) : -1;
        sound(k >= 0 ? k : below(128), time, float(velocity));
        break;
    }
    case upDown:
    case upThenDown:
        sound(turningKey(true, mode_ == upThenDown), time, float(velocity));
        break;
    case downUp:
    case downThenUp:
        sound(turningKey(false, mode_ == downThenUp), time, float(velocity));
        break;
    case random: {
        const auto count = std::uint32_t(arpeggio_.count());
        // A remainder by zero is undefined.
        if (count == 0)
            break;
        std::uint32_t pick = nextRandom() % count;
        for (std::int32_t k = 0; k < 128; ++k) {
            // pick falls only on keys in the set: a pick of 2 passes two of them and plays the
            // third.
            if (arpeggio_.test(std::size_t(k)) && pick-- == 0) {
                sound(k, time, float(velocity));
                break;
            }
        }
        break;
    }
    default:
        break; // an unknown mode advances the pattern and plays nothing
    }
}

// The four turning modes: startUp for up_down and up_then_down, repeatAtTurn for the "then" forms,
// which play the key at the turn twice.
std::int32_t ArpeggiatorAtomProcessor::turningKey(bool startUp, bool repeatAtTurn) noexcept
{
    if (lastKey_ < 0) {
        goingDown_ = !startUp;
        return startUp ? above(-1) : below(128);
    }
    // With 60, 64 and 67 going up, 67 has nothing above it. The direction flips, and the result is
    // 64, or 67 once more with repeatAtTurn, after which 64 follows. A lone key has nothing on
    // either side and repeats.
    const std::int32_t onward = goingDown_ ? below(lastKey_) : above(lastKey_);
    if (onward >= 0)
        return onward;
    const std::int32_t back = goingDown_ ? above(lastKey_) : below(lastKey_);
    goingDown_ = !goingDown_;
    return repeatAtTurn || back < 0 ? lastKey_ : back;
}

std::int32_t ArpeggiatorAtomProcessor::above(std::int32_t key) const noexcept
{
    // The key passed in need not be in the set, so the order goes on from the last key even after
    // its release.
    for (std::int32_t k = std::max(key + 1, 0); k < 128; ++k) {
        if (arpeggio_.test(std::size_t(k)))
            return k;
    }
    return -1;
}

std::int32_t ArpeggiatorAtomProcessor::below(std::int32_t key) const noexcept
{
    for (std::int32_t k = std::min(key - 1, 127); k >= 0; --k) {
        if (arpeggio_.test(std::size_t(k)))
            return k;
    }
    return -1;
}

std::uint32_t ArpeggiatorAtomProcessor::nextRandom() noexcept
{
    // xorshift32: the processor's own sequence, shared with nobody.
    std::uint32_t x = randomState_;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    randomState_ = x;
    return x;
}

void ArpeggiatorAtomProcessor::sound(std::int32_t key, std::int32_t time, float velocity) noexcept
{
    if (key < 0 || key > 127)
        return;
    // Stored before the gate test, so a silent step still moves through the keys.
    lastKey_ = key;
    if (!(gateLeft_ > shortestGate))
        return;
    sounding_.set(std::size_t(key));
    const NoteEvent on{time, 0, key, velocity, 0, 0, 0, 0};
    notes_->push(on);
    // 0x1F holds one bit for each of the kinds 2 to 6, as the shift by kind - 2 in handleEvent()
    // does. The note-on goes out first.
    expressions_.emitExpressions(*notes_, 0x1F, on, source_[std::size_t(key)], key);
}

void ArpeggiatorAtomProcessor::releaseSounding(std::int32_t time) noexcept
{
    for (std::int32_t k = 0; k < 128 && sounding_.any(); ++k) {
        if (sounding_.test(std::size_t(k))) {
            notes_->push({time, 1, k, releaseVelocity, 0, 0, 0, 0});
            sounding_.reset(std::size_t(k));
        }
    }
}

void ArpeggiatorAtomProcessor::handleEvent(const BlockContext& context, const NoteEvent& event) noexcept
{
    const bool keyed = event.kind >= 0 && event.kind <= 6;
    if (keyed && (event.key < 0 || event.key > 127))
        return; // keys outside 0..127 are dropped
    const auto key = std::size_t(event.key);
    switch (event.kind) {
    case 0:
        // Only the first key of a chord restarts the pattern. Zeroed counters make its step due at
        // once; with the transport playing, synchronise() moves it to the grid. Keys added later
        // join the running order.
        if (held_.none()) {
            lastKey_ = stepIndex_ = -1;
            timeToNext_ = gateLeft_ = position_ = nominalNext_ = 0;
            goingDown_ = false;
            synchronise(context, std::clamp(event.time >> 8, 0, std::max(context.frames - 1, 0)));
        }
        held_.set(key);
        rebuildArpeggioKeys();
        expressions_.resetKey(event.key);
        tracked_.set(key);
        break;
    case 1:
        held_.reset(key);
        rebuildArpeggioKeys();
        // While other keys are held, the notes of a released key last until their gate or the next
        // sounding step.
        if (held_.none())
            releaseSounding(event.time);
        expressions_.stopKey(event.key);
        tracked_.reset(key);
        break;
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
        expressions_.applyExpressionEvent(event);
        // Expressions of a key that is not down are stored but not sent on.
        if (tracked_.test(key)) {
            for (std::int32_t k = 0; k < 128; ++k) {
                if (sounding_.test(std::size_t(k)))
                    expressions_.emitExpressions(*notes_, 1u << (event.kind - 2), event,
                                                 source_[std::size_t(k)], k);
            }
        }
        break;
    default:
        // Other kinds pass straight through, with no check of their key.
        notes_->push(event);
        break;
    }
}

void ArpeggiatorAtomProcessor::synchronise(const BlockContext& context, std::int32_t frame) noexcept
{
    const lfo::TransportMoment moment = lfo::alignedTransport(context, frame, delay_);
    const double c = BlockContext::roundBeat(moment.beat);
    const double steps = std::floor(c * rate_);
    // Keeps the cast to a 64-bit integer in range; NaN fails the test too.
    if (moment.playing && rate_ > 0 && std::fabs(steps) < 9.0e18) {
        auto n = std::int64_t(steps);
        const double start = grooved(context, double(n) / rate_);
        // A step that began within the last frame is taken as due now. At beat 1.0 and rate 4, n
        // drops from 4 to 3 and the wait is 0; at beat 1.1, n stays 4 and the wait is 0.15.
        if (start >= c - frameBeats(context, true, frame))
            --n;
        const double next = BlockContext::roundBeat(grooved(context, double(n + 1) / rate_));
        position_ = c;
        // The second remainder handles beats before zero: for n + 1 = -1 and 4 steps it gives 3.
        // One less is stored, because playStep() moves on before it plays.
        stepIndex_ = std::int32_t((((n + 1) % stepCount_) + stepCount_) % stepCount_) - 1;
        timeToNext_ = next - c;
        // Takes a groove delay shorter than a step off again: 1.3 at rate 4 gives 1.25.
        nominalNext_ = std::floor(next * rate_) / rate_;
    }
    if (restart_)
        stepIndex_ = -1;
}

void ArpeggiatorAtomProcessor::changeRate(const BlockContext& context) noexcept
{
    if (lfo::alignedTransport(context, std::max(context.frames - 1, 0), delay_).playing) {
        synchronise(context, 0);
        return;
    }
    if (!(rate_ > 0))
        return;
    const double step = 1 / rate_;
    if (!std::isfinite(timeToNext_)) {
        timeToNext_ = 0; // waiting without a rate: the next step starts at once
        return;
    }
    if (timeToNext_ <= step)
        return;
    // Whole steps off the wait, the nominal position and a gate longer than a step, at once.
    const double n = std::ceil((timeToNext_ - step) / step);
    // With a wait of 1 beat and a new step of 0.25, n is 3 and 0.25 remains. nominalNext_ moves by
    // the same amount, so the grid still meets the wait.
    timeToNext_ -= n * step;
    nominalNext_ -= n * step;
    if (gateLeft_ > step)
        gateLeft_ -= std::min(n, std::ceil((gateLeft_ - step) / step)) * step;
}

void ArpeggiatorAtomProcessor::rebuildArpeggioKeys() noexcept
{
    arpeggio_.reset();
    source_.fill(-1);
    if (held_.none())
        return;
    for (std::int32_t a = 0; a < 128; ++a) {
        // The search starts at the key itself, so the nearest held key wins: with 60 and 72 held
        // over two octaves, 72 is its own source and 84 comes from 72.
        for (std::int32_t j = 0; j < octaves_ && a - 12 * j >= 0; ++j) {
            if (held_.test(std::size_t(a - 12 * j))) {
                arpeggio_.set(std::size_t(a));
                source_[std::size_t(a)] = std::int8_t(a - 12 * j);
                break;
            }
        }
    }
}

} // namespace engine

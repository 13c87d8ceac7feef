/*
 * Turns a block's note or MIDI events into the control signals of a single voice. The note voices
 * first walk through the block's events, which push triggers, schedule ramps and queue glides,
 * cuts and note-on times, and only then render the audio outputs from that state. The active key,
 * ramps, velocity and cut state carry over between blocks until reset, while the queued cut and
 * note-on times last for one block. The ranged voice only adds a key and velocity filter at
 * note-on. The MIDI voice instead tracks held keys and puts out key, velocity and a gate.
 */
#include "engine/core/processors/voices/MonophonicVoiceProcessors.h"

#include "engine/core/dsp/AudiobufferOperations.h"
#include "engine/core/graph/Arguments.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/EventOutport.h"
#include "engine/core/processors/InputBuffers.h"
#include "engine/core/processors/OutputChannels.h"
#include "engine/core/processors/voices/NoteVoiceExpanderProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace engine {

namespace ops = AudiobufferOperations;

namespace {

enum MonophonicVoiceOutports {
    monoTriggerOutport,
    monoPitchOutport,
    monoVelocityOutport,
    monoVolumeOutport,
    monoPanOutport,
    monoTimbreOutport,
    monoPressureOutport,
    monoVoiceOutportTotal
};

// The factor 0.0033333334 in noteOn is 1/300, so the two must change together.
constexpr std::int32_t velocityGlideFrames = 300;
constexpr float decibelsToNepers = 0.11512925f; // ln 10 / 20
// Gain factor per frame of a cut, whatever the sample rate: the volume is down to a hundredth
// after about 460 frames.
constexpr double cutFade = 0.99;
// Reached after some 20600 frames. The value lies far below float's range, so the gain has to stay
// a double.
constexpr double cutSilence = 1e-90;

bool isVoiceKey(std::int32_t key) noexcept
{
    return key >= 0 && key <= 127;
}

// The buffer as a signal of `frames` frames, a constant spread over them.
void spreadConstant(AudioBuffer& buffer, std::int32_t frames) noexcept
{
    if (!buffer.isConstant())
        return;
    const std::int32_t channels = buffer.channels;
    for (std::int32_t i = frames - 1; i >= 0; --i)
        for (std::int32_t c = 0; c < channels; ++c)
            buffer.data()[i * channels + c] = buffer.data()[c];
    buffer.stride = channels;
}

} // namespace

// --- The monophonic note voices.

AbstractMonophonicVoiceAtomProcessor::AbstractMonophonicVoiceAtomProcessor(
    const ProcessorCreationRecord& record, const ProcessorCreationParameters& parameters,
    const MonophonicVoiceSettings& settings)
    : keytrack_(settings.keytrack)
{
    createPorts(record, parameters);
    // process() casts and dereferences its ports without checks, so any other port layout leaves
    // supported_ false and getProcessFunction returns an empty function.
    supported_ = inportCount() == 1 && record.inputs.kinds[0] == PortKind::note &&
                 outportCount() == monoVoiceOutportTotal && record.outputs.kinds[0] == PortKind::noteTrigger;
    for (std::int32_t port = monoPitchOutport; supported_ && port < monoVoiceOutportTotal; ++port)
        supported_ = record.outputs.kinds[port] == PortKind::audioMono;
    if (!supported_) {
        reportProcessorFault(base::core::String("Not implemented"), __FILE__, __LINE__);
        return;
    }
    fillConstant(*audioOutputOf(outports_[monoVelocityOutport]), 0);
}

ProcessFunction AbstractMonophonicVoiceAtomProcessor::getProcessFunction()
{
    return supported_ ? ProcessFunction::of<&AbstractMonophonicVoiceAtomProcessor::process>(this)
                      : ProcessFunction{};
}

void AbstractMonophonicVoiceAtomProcessor::reset() noexcept
{
    activeKey_ = -1;
    lastKey_ = 0;
    ramps_ = {};
    velocity_ = 0;
    velocityIncrement_ = 0;
    velocityFramesLeft_ = 0;
    glides_.clear();
    cutState_ = CutState::pass;
    cutGain_ = 1;
    noteOnTimes_.clear();
    cutTimes_.clear();
}

void AbstractMonophonicVoiceAtomProcessor::applyAttribute(std::int32_t messageId, Arguments* arguments)
{
    // Stores the setting and reschedules no ramp, so a held note keeps its pitch until the next
    // note-on or pitch event. Arguments of another type are ignored.
    if (messageId == keytrackMessage && arguments && arguments->count() >= 1 &&
        arguments->tag(0) == Arguments::Tag::boolean)
        keytrack_ = arguments->boolAt(0);
}

void AbstractMonophonicVoiceAtomProcessor::noteOn(const NoteEvent& event)
{
    if (!isVoiceKey(event.key))
        return;
    // A cut wins over a note-on of the same time.
    if (!cutTimes_.empty() && cutTimes_.newest() == event.time)
        return;
    if (!acceptsNote(event.key, event.value))
        return;
    static_cast<EventOutport&>(*outports_[monoTriggerOutport])
        .writable<NoteTriggerEvent>()
        .push({event.time, 1, std::uint8_t(event.key), velocityByte(event.value), 0});
    lastKey_ = event.key;
    // Times count 1/256 of a frame: 640 lies in frame 2, halfway to frame 3.
    const std::int32_t frame = event.time >> 8;
    const float pitch = isKeytrack() ? float(event.key) : 0.0f;
    expressionRamp(2).schedule(frame, pitch, pitch, 0, 0, 0);
    // Volume, pan, timbre and pressure start each note at 0, so the previous note's expression
    // does not carry over; for the volume, 0 dB means a gain of 1.
    for (std::int32_t kind = 3; kind <= 6; ++kind)
        expressionRamp(kind).schedule(frame, 0, 0, 0, 0, 0);
    // A note in frame 0 can glide from velocity_ right away. For a later frame the velocity
    // reached by then is known only during rendering, so the glide is queued. From 0 to 0.6 the
    // step is 0.002 for 300 frames.
    if (event.time < 256) {
        velocityIncrement_ = (event.value - velocity_) * 0.0033333334f;
        velocityFramesLeft_ = velocityGlideFrames;
    } else {
        glides_.push({frame, event.value, velocityGlideFrames});
    }
    activeKey_ = event.key;
    // This time later reopens the cut fader, so it counts only when it lies after the newest cut.
    if (cutTimes_.empty() || cutTimes_.newest() < event.time)
        noteOnTimes_.push(event.time);
}

void AbstractMonophonicVoiceAtomProcessor::noteOff(const NoteEvent& event)
{
    // Only the latest accepted key can release the voice: with 60 and then 64 down, releasing 60
    // does nothing, and releasing 64 ends the note without going back to 60.
    if (event.key != activeKey_)
        return;
    static_cast<EventOutport&>(*outports_[monoTriggerOutport])
        .writable<NoteTriggerEvent>()
        .push({event.time, 0, 0, velocityByte(event.value), 0});
    // Freezes each ramp at its current value, so that pitch and expression hold still through the
    // release instead of running on to their targets.
    for (ValueRamp& ramp : ramps_) {
        const float value = ramp.currentValue();
        ramp.set({value, value, 0, 0, 0});
    }
    activeKey_ = -1;
}

// Releases the note through noteOff, then queues the cut for runCutFader. A note-on already queued
// for the same time is removed, because it could reopen a fader that is still fading and let this
// cut pass unnoticed.
void AbstractMonophonicVoiceAtomProcessor::choke(const NoteEvent& event)
{
    noteOff({event.time, 1, event.key, 0, 0, 0, 0, 0});
    if (!noteOnTimes_.empty() && noteOnTimes_.newest() == event.time)
        noteOnTimes_.dropNewest();
    cutTimes_.push(event.time);
}

void AbstractMonophonicVoiceAtomProcessor::apply(const NoteEvent& event)
{
    switch (event.kind) {
    case 0:
        noteOn(event);
        return;
    case 1:
        noteOff(event);
        return;
    case 2:
        if (event.key == activeKey_ && activeKey_ >= 0)
            expressionRamp(2).schedule(event.time >> 8, (isKeytrack() ? float(lastKey_) : 0.0f) + event.value,
                                       event.to, event.position, event.rate, event.curve);
        return;
    case 3:
    case 4:
    case 5:
    case 6:
        // An expression event for a key already released or replaced is ignored. The kinds 3 to 6
        // double as ramp numbers.
        if (event.key == activeKey_ && activeKey_ >= 0)
            expressionRamp(event.kind)
                .schedule(event.time >> 8, event.value, event.to, event.position, event.rate, event.curve);
        return;
    case 8:
        choke(event);
        return;
    default:
        return;
    }
}

// A glide outlasts the block through velocityFramesLeft_: 300 frames take five blocks of 64. Once
// no glide is running or queued, the output goes back to a constant.
void AbstractMonophonicVoiceAtomProcessor::renderVelocity(AudioBuffer& out, std::int32_t frames)
{
    if (glides_.empty() && velocityFramesLeft_ == 0) {
        fillConstant(out, velocity_);
        return;
    }
    out.stride = out.channels;
    for (std::int32_t i = 0; i < frames; ++i) {
        // At most one glide starts per frame; a second one queued for the same frame starts on the
        // next, which the <= allows.
        if (!glides_.empty() && glides_.oldest().frame <= i) {
            const Glide glide = glides_.oldest();
            glides_.pop();
            if (glide.frames < 1) {
                velocity_ = glide.target;
                velocityFramesLeft_ = 0;
            } else {
                velocityIncrement_ = (glide.target - velocity_) / float(glide.frames);
                velocityFramesLeft_ = glide.frames;
            }
        }
        if (velocityFramesLeft_ > 0) {
            velocity_ += velocityIncrement_;
            --velocityFramesLeft_;
        }
        out.data()[i * out.stride] = velocity_;
    }
}

// Works in place on the finished gain and keeps its state across blocks: pass until a cut, fading
// until the gain is negligible, silent until a note-on. With no cut pending or under way the
// volume is left untouched, constant or not.
void AbstractMonophonicVoiceAtomProcessor::runCutFader(AudioBuffer& out, std::int32_t frames)
{
    if (cutState_ == CutState::pass && cutTimes_.empty())
        return;
    if (cutState_ == CutState::silent && noteOnTimes_.empty()) {
        fillConstant(out, 0);
        return;
    }
    spreadConstant(out, frames);
    float* y = out.data();
    // Takes the oldest pending time of the ring if it lies at frame i, dropping earlier ones.
    const auto takeAt = [](SmallRing<std::int32_t, 32>& ring, std::int32_t i) {
        while (!ring.empty() && (ring.oldest() >> 8) < i)
            ring.pop();
        if (ring.empty() || (ring.oldest() >> 8) != i)
            return false;
        ring.pop();
        return true;
    };
    for (std::int32_t i = 0; i < frames; ++i) {
        switch (cutState_) {
        case CutState::pass:
            // A cut of an earlier frame has nothing left to fade (its note-on came after it).
            if (takeAt(cutTimes_, i)) {
                // The frame of the cut still passes unchanged; the next one is the first to be
                // scaled, by 0.99.
                cutState_ = CutState::fading;
                cutGain_ = 1;
            }
            break;
        case CutState::fading:
            cutGain_ *= cutFade;
            // A note-on opens the fader at full gain from this very frame; the next cut sets
            // cutGain_ back to 1.
            if (takeAt(noteOnTimes_, i)) {
                cutState_ = CutState::pass;
                break;
            }
            y[i] = float(cutGain_ * y[i]);
            if (cutGain_ < cutSilence)
                cutState_ = CutState::silent;
            break;
        case CutState::silent:
            if (takeAt(noteOnTimes_, i)) {
                cutState_ = CutState::pass;
                break;
            }
            y[i] = 0;
            break;
        }
    }
}

void AbstractMonophonicVoiceAtomProcessor::process(const BlockContext& context)
{
    static_cast<EventOutport&>(*outports_[monoTriggerOutport]).writable<NoteTriggerEvent>().clear();
    const EventsOf<NoteEvent> notes(inports_[0].get());
    // Events of equal time form a group, and a cut in the group replaces all of it: with a note-on
    // and a cut both at 512, only the cut is applied, at frame 2. This relies on events of equal
    // time lying next to each other.
    for (std::int32_t first = 0; first < notes.count;) {
        std::int32_t end = first + 1;
        while (end < notes.count && notes.events[end].time == notes.events[first].time)
            ++end;
        const NoteEvent* chokeEvent = nullptr;
        for (std::int32_t i = first; i < end && !chokeEvent; ++i) {
            if (notes.events[i].kind == 8)
                chokeEvent = &notes.events[i];
        }
        if (chokeEvent) {
            choke(*chokeEvent);
        } else {
            for (std::int32_t i = first; i < end; ++i)
                apply(notes.events[i]);
        }
        first = end;
    }

    const std::int32_t frames = context.frames;
    expressionRamp(2).renderBlock(context, *audioOutputOf(outports_[monoPitchOutport]));
    AudioBuffer& volume = *audioOutputOf(outports_[monoVolumeOutport]);
    expressionRamp(3).renderBlock(context, volume);
    const std::uint32_t values = std::uint32_t(std::max(frames, 8));
    // Turns decibels into a gain as exp(dB * ln 10 / 20): -6 becomes -0.691 and then about 0.501.
    ops::multiplyScalarInPlace(&volume, decibelsToNepers, values);
    ops::exp(&volume, &volume, values);
    // Has to follow the exponential, since the fade multiplies a gain and not decibels.
    runCutFader(volume, frames);
    expressionRamp(4).renderBlock(context, *audioOutputOf(outports_[monoPanOutport]));
    expressionRamp(5).renderBlock(context, *audioOutputOf(outports_[monoTimbreOutport]));
    expressionRamp(6).renderBlock(context, *audioOutputOf(outports_[monoPressureOutport]));
    renderVelocity(*audioOutputOf(outports_[monoVelocityOutport]), frames);
    // The times are relative to this block; if kept, they would act on the same frames of the next
    // one.
    noteOnTimes_.clear();
    cutTimes_.clear();
}

MonophonicNoteVoiceAtomProcessor::MonophonicNoteVoiceAtomProcessor(
    const ProcessorCreationRecord& record, const ProcessorCreationParameters& parameters,
    const MonophonicVoiceSettings& settings)
    : AbstractMonophonicVoiceAtomProcessor(record, parameters, settings)
{
}

// --- The ranged voice.

RangedMonophonicVoiceAtomProcessor::RangedMonophonicVoiceAtomProcessor(
    const ProcessorCreationRecord& record, const ProcessorCreationParameters& parameters,
    const MonophonicVoiceSettings& settings)
    : AbstractMonophonicVoiceAtomProcessor(record, parameters, settings), lowKey_(settings.lowKey),
      highKey_(settings.highKey), lowVelocity_(settings.lowVelocity), highVelocity_(settings.highVelocity)
{
}

void RangedMonophonicVoiceAtomProcessor::applyAttribute(std::int32_t messageId, Arguments* arguments)
{
    std::int32_t* bound = messageId == lowKeyMessage         ? &lowKey_
                          : messageId == highKeyMessage      ? &highKey_
                          : messageId == lowVelocityMessage  ? &lowVelocity_
                          : messageId == highVelocityMessage ? &highVelocity_
                                                             : nullptr;
    if (!bound) {
        AbstractMonophonicVoiceAtomProcessor::applyAttribute(messageId, arguments);
        return;
    }
    // Keeps the low 32 bits, so 4294967297 becomes 1. The new bound applies from the next note-on;
    // a note already sounding can still be released, as noteOff checks no range.
    if (arguments && arguments->count() >= 1 && arguments->tag(0) == Arguments::Tag::int64)
        *bound = std::int32_t(std::uint32_t(std::uint64_t(arguments->int64At(0))));
}

// The bounds are inclusive, and a lower bound above its upper one rejects every note. Velocity is
// compared as the byte that the trigger event carries.
bool RangedMonophonicVoiceAtomProcessor::acceptsNote(std::int32_t key, float velocity) const
{
    const std::int32_t byte = velocityByte(velocity);
    return lowKey_ <= key && key <= highKey_ && lowVelocity_ <= byte && byte <= highVelocity_;
}

// --- The monophonic MIDI voice.

MonophonicMidiVoiceProcessor::MonophonicMidiVoiceProcessor(const ProcessorCreationRecord& record,
                                                           const ProcessorCreationParameters& parameters)
{
    createPorts(record, parameters);
    inputKind_ = record.inputs.count > 0 ? record.inputs.kinds[0] : PortKind::none;
    supported_ = inportCount() == 1 && (inputKind_ == PortKind::midi || inputKind_ == PortKind::note) &&
                 outportCount() == 3 && audioChannels(record.outputs.kinds[0]) > 0 &&
                 audioChannels(record.outputs.kinds[1]) > 0 &&
                 record.outputs.kinds[2] == PortKind::floatValue;
    if (!supported_) {
        reportProcessorFault(base::core::String("Not implemented"), __FILE__, __LINE__);
        return;
    }
    fillConstant(*audioOutputOf(outports_[0]), 0);
    fillConstant(*audioOutputOf(outports_[1]), 0);
}

ProcessFunction MonophonicMidiVoiceProcessor::getProcessFunction()
{
    return supported_ ? ProcessFunction::of<&MonophonicMidiVoiceProcessor::process>(this) : ProcessFunction{};
}

void MonophonicMidiVoiceProcessor::reset() noexcept
{
    key_ = 0;
    velocity_ = 0;
    held_.reset();
}

void MonophonicMidiVoiceProcessor::process(const BlockContext&)
{
    auto& gate = static_cast<EventOutport&>(*outports_[2]).writable<FloatEvent>();
    gate.clear();
    if (inputKind_ == PortKind::midi) {
        const EventsOf<MidiEvent> midi(inports_[0].get());
        for (std::int32_t i = 0; i < midi.count; ++i)
            takeMessage(midi.events[i].time, midi.events[i].message, gate);
    } else {
        const EventsOf<NoteEvent> notes(inports_[0].get());
        for (std::int32_t i = 0; i < notes.count; ++i) {
            const NoteEvent& note = notes.events[i];
            const bool keyed = note.key >= 0 && note.key <= 127;
            if (note.kind == 0 && keyed) {
                const float velocity = note.value > 0 ? std::min(note.value, 1.0f) : 0.0f; // NaN: 0
                // The velocity passed on runs from 1 to 127 and cannot become 0: 0 gives 1, 0.5
                // gives 64 and 1 gives 127.
                noteOn(note.time, std::uint32_t(note.key), std::uint32_t(std::lround(1 + 126 * velocity)),
                       gate);
            } else if (note.kind == 1 && keyed) {
                noteOff(note.time, std::uint32_t(note.key), gate);
            } else if (note.kind == 7) {
                std::uint32_t message;
                std::memcpy(&message, &note.value, sizeof message); // the word rides in the value
                takeMessage(note.time, message, gate);
            }
        }
    }
    // Both outputs hold one value for the whole block, the state after its last event; only the
    // gate events keep their times.
    fillConstant(*audioOutputOf(outports_[0]), key_);
    fillConstant(*audioOutputOf(outports_[1]), velocity_);
}

void MonophonicMidiVoiceProcessor::takeMessage(std::int32_t time, std::uint32_t message,
                                               EventBuffer<FloatEvent>& gate) noexcept
{
    // The word holds status, key and velocity from the lowest byte up: 0x643C90 is a note-on with
    // channel nibble 0, key 60 and velocity 100.
    const std::uint32_t status = message & 0xFF;
    const std::uint32_t key = (message >> 8) & 0xFF;
    const std::uint32_t velocity = (message >> 16) & 0xFF;
    const std::uint32_t type = status >> 4;
    if (std::int32_t(status & 0x0F) != channel_ || key > 127 || (type != 8 && type != 9))
        return;
    // By MIDI convention a note-on with velocity 0 is a release.
    if (type == 9 && velocity > 0)
        noteOn(time, key, velocity, gate);
    else
        noteOff(time, key, gate);
}

void MonophonicMidiVoiceProcessor::noteOn(std::int32_t time, std::uint32_t key, std::uint32_t velocity,
                                          EventBuffer<FloatEvent>& gate) noexcept
{
    // The newest key sounds at once, and each note-on sends a gate of 1 even while other keys are
    // held.
    key_ = float(key);
    velocity_ = float(velocity) * 0.007874016f;
    held_.set(key);
    gate.push({time, 1.0f});
}

void MonophonicMidiVoiceProcessor::noteOff(std::int32_t time, std::uint32_t key,
                                           EventBuffer<FloatEvent>& gate) noexcept
{
    held_.reset(key);
    // key_ keeps its value after the last release, so the pitch output holds while the gate is 0.
    if (held_.none()) {
        gate.push({time, 0.0f});
        return;
    }
    // Falls back to the highest key still held, not the latest, and sends no gate event: of 60, 64
    // and 67, releasing 67 leaves 64. The velocity stays that of the last note-on.
    for (std::int32_t k = 127; k >= 0; --k) {
        if (held_.test(std::size_t(k))) {
            key_ = float(k);
            break;
        }
    }
}

} // namespace engine

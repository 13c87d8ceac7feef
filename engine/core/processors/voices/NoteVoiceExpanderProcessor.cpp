/*
 * Turns one stream of note events into gate events, pitch, velocity, expressions and a pitch
 * offset for several voices. process() reads the switches, applies the block's events, which
 * start, stop and move notes between voices, and then renders the outputs from the state they
 * left. Notes live in a fixed pool of records, linked both ways with the voice that plays them; a
 * note that lost its voice stays listed and in mono mode can get one back. A voice outlasts its
 * note while it still sounds.
 */
#include "engine/core/processors/voices/NoteVoiceExpanderProcessor.h"

#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/dsp/AudiobufferOperations.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/port/EventOutport.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>

namespace engine {

namespace ops = AudiobufferOperations;

namespace {

constexpr std::int32_t inNotes = 0, inMono = 1, inGlideOnlyWhenOverlapping = 2, inGlideTime = 3, inLegato = 4;
constexpr std::int32_t outGate = 0, outPitch = 1, outVelocity = 2, outPitchOffset = 7;

bool validKey(std::int32_t key) noexcept
{
    return key >= 0 && key < 128;
}

void holdRamp(ValueRamp& ramp, float value) noexcept
{
    ramp.set({value, value, 0, 0, 0});
}

void checkRecord(const ProcessorCreationRecord& record)
{
    const auto in = record.inputs.view();
    const auto out = record.outputs.view();
    bool valid = in.size() >= 5 && in[inNotes] == PortKind::note && in[inMono] == PortKind::boolParameter &&
                 in[inGlideOnlyWhenOverlapping] == PortKind::boolParameter && isAudioKind(in[inGlideTime]) &&
                 in[inLegato] == PortKind::boolParameter &&
                 out.size() >= std::size_t(NoteVoiceExpanderProcessor::outputsPerVoice) &&
                 out[outGate] == PortKind::noteTrigger;
    for (std::int32_t j = 1; valid && j < NoteVoiceExpanderProcessor::outputsPerVoice; ++j)
        valid = out[std::size_t(j)] == PortKind::audioMono;
    if (!valid)
        throw std::invalid_argument(
            "a note voice expander needs note, mono, glide and legato inputs and eight "
            "outputs per voice");
}

} // namespace

// Truncates to 0..127: 0.5 gives 63. The negated test also sends NaN to 0, and the range is cut
// before the cast because converting an out-of-range float to an integer is undefined.
std::uint8_t velocityByte(float velocity) noexcept
{
    const float scaled = velocity * 127;
    if (!(scaled > 0))
        return 0;
    return scaled >= 127 ? 127 : std::uint8_t(scaled);
}

namespace {

// The value of each frame of a glide from `start` towards `target` by `move` per frame, never
// passing the target, written through `write(frame, value)`; the value reached. Every frame
// follows from the start, so the frames do not wait on each other.
template <typename Write>
float glideFrames(float start, float target, float move, std::int32_t frames, Write write) noexcept
{
    // Frame i already has i + 1 steps: from 60 to 62 by 0.5 the frames read 60.5, 61, 61.5, 62,
    // 62. The returned value is that of the last frame, so the next block carries on from it
    // without repeating a frame.
    if (start < target) {
        for (std::int32_t i = 0; i < frames; ++i)
            write(i, std::min(start + move * float(i + 1), target));
    } else {
        for (std::int32_t i = 0; i < frames; ++i)
            write(i, std::max(start - move * float(i + 1), target));
    }
    if (frames <= 0)
        return start;
    return start < target ? std::min(start + move * float(frames), target)
                          : std::max(start - move * float(frames), target);
}

} // namespace

// Adds the gliding key pitch to what the buffer holds, the pitch expression rendered before. The
// move per frame is the glide's whole distance times `step`, so a glide takes the same time over
// any distance: 12 keys in 0.1 s at 48000 Hz move 12 / 4800 = 0.0025 per frame.
void NoteVoiceExpanderProcessor::NoteVoice::glidePitch(AudioBuffer& buffer, std::int32_t frames,
                                                       float step) noexcept
{
    if (pitch == targetPitch) {
        ops::addScalarInPlace(&buffer, pitch, std::uint32_t(frames));
        return;
    }
    const std::int32_t channels = std::min(buffer.channels, 4);
    float* data = buffer.data();
    const float move = pitchDistance * step;
    if (channels == 1 && !buffer.isConstant()) {
        pitch =
            glideFrames(pitch, targetPitch, move, frames, [data](std::int32_t i, float p) { data[i] += p; });
    } else {
        // A constant is expanded: every frame gets the constant plus the pitch.
        const bool constant = buffer.isConstant();
        // The constant is saved first, because the loop's first write overwrites the frame that
        // holds it. The array's four places are why the channels are limited above.
        float frame0[4] = {};
        std::copy_n(data, channels, frame0);
        pitch = glideFrames(pitch, targetPitch, move, frames, [&](std::int32_t i, float p) {
            for (std::int32_t c = 0; c < channels; ++c) {
                float& value = data[i * channels + c];
                value = (constant ? frame0[c] : value) + p;
            }
        });
    }
    buffer.stride = channels;
}

void NoteVoiceExpanderProcessor::NoteVoice::glideVelocity(AudioBuffer& buffer, std::int32_t frames,
                                                          float step) noexcept
{
    float* data = buffer.data();
    if (velocity == targetVelocity) {
        data[0] = velocity;
        buffer.makeConstant();
        return;
    }
    const std::int32_t channels = std::min(buffer.channels, 4);
    const float move = velocityDistance * step;
    if (channels == 1)
        velocity = glideFrames(velocity, targetVelocity, move, frames,
                               [data](std::int32_t i, float v) { data[i] = v; });
    else
        velocity = glideFrames(velocity, targetVelocity, move, frames, [&](std::int32_t i, float v) {
            for (std::int32_t c = 0; c < channels; ++c)
                data[i * channels + c] = v;
        });
    buffer.stride = channels;
}

// Outputs named in `unread` get no buffers of their own: for all voices they point to one shared
// scratch buffer, so the render code can write them like the others and needs no special case.
NoteVoiceExpanderProcessor::NoteVoiceExpanderProcessor(const ProcessorCreationRecord& record,
                                                       const ProcessorCreationParameters& parameters,
                                                       std::uint32_t unread)
    : PolyphonicExpanderProcessor(record, parameters, unread & roomlessOutputs),
      voices_(std::size_t(voiceCount_)), unread_(unread & roomlessOutputs)
{
    checkRecord(record);
    // Room for every record: the list never grows while processing.
    activeNotes_.reserve(noteRecordCount);
    if (unread_ != 0)
        scratch_ = AudioBuffer::allocate(record.format.blockSize << record.rateShift, 1);
    // Voices lie one after another, so voice 2's output 3 is at 2 x 8 + 3 = 19. The places for
    // output 0 stay null, since gates are events and not audio.
    buffers_.resize(std::size_t(voiceCount_) * outputsPerVoice);
    for (std::int32_t i = 0; i < voiceCount_; ++i) {
        voices_[std::size_t(i)].index = i;
        for (std::int32_t j = 1; j < outputsPerVoice; ++j)
            buffers_[std::size_t(i * outputsPerVoice + j)] =
                (unread_ >> j & 1) != 0 ? scratch_.get() : ownAudioBuffer(getPolyphonicOutport(j, i));
    }
}

// Gives an output that had none its own buffers, one per voice. The checks all come before the
// first change, so a refusal leaves the processor and the caller's rooms untouched. On success
// `rooms` holds the buffers the ports had before, and a second call for the same output returns
// false.
bool NoteVoiceExpanderProcessor::takeOutputRooms(std::int32_t output, AudioBuffer::Ptr* rooms,
                                                 std::int32_t count) noexcept
{
    if (output < 0 || output >= outputsPerVoice || (unread_ >> output & 1) == 0 || count != voiceCount_)
        return false;
    for (std::int32_t v = 0; v < count; ++v) {
        const AudioBuffer* room = rooms[v].get();
        if (!room || room->channels != 1 || room->frames < scratch_->frames)
            return false;
    }
    unread_ &= ~(1u << output);
    for (NoteVoice& v : voices_) {
        auto* port = static_cast<AudioOutport*>(getPolyphonicOutport(output, v.index));
        rooms[v.index] = port->swapBuffer(std::move(rooms[v.index]));
        AudioBuffer& out = *port->buffer();
        buffers_[std::size_t(v.index * outputsPerVoice + output)] = &out;
        // A voice with a note is simply rendered again in the next block. Without one, renderVoice
        // does not write the expression outputs, so the new buffer must be filled here from the
        // values kept at release.
        if (v.note) {
            v.settled = false;
        } else if (output == outPitchOffset) {
            const AudioBuffer& pitch = this->output(outPitch, v);
            ops::subtractScalar(&out, &pitch, float(v.key), std::uint32_t(pitch.frames));
        } else {
            out.data()[0] = output == outVelocity ? v.velocity : v.frozen[std::size_t(output - 3)];
            out.makeConstant();
        }
    }
    return true;
}

// The index must survive, since it finds the voice's ports and buffers. The mono, legato and
// overlap switches also stay: readFlags sets them only when their source reports a change, so a
// cleared one would stay cleared until then.
void NoteVoiceExpanderProcessor::reset() noexcept
{
    for (NoteVoice& v : voices_) {
        const std::int32_t index = v.index;
        v = NoteVoice{};
        v.index = index;
    }
    records_ = {};
    held_.reset();
    sustained_.reset();
    activeNotes_.clear(); // keeps its room
    lastVoice_ = nullptr;
    lastKey_ = -1.0f;
    pedalDown_ = false;
    channelPressure_ = 0;
}

ProcessFunction NoteVoiceExpanderProcessor::getProcessFunction()
{
    return ProcessFunction::of<&NoteVoiceExpanderProcessor::process>(this);
}

std::int32_t NoteVoiceExpanderProcessor::notesInUse() const noexcept
{
    return std::int32_t(
        std::count_if(records_.begin(), records_.end(), [](const NoteRecord& r) { return r.inUse; }));
}

AudioBuffer& NoteVoiceExpanderProcessor::output(std::int32_t output, const NoteVoice& voice) noexcept
{
    return *buffers_[std::size_t(voice.index * outputsPerVoice + output)];
}

void NoteVoiceExpanderProcessor::readFlags(const BlockContext& context)
{
    float glideTime = 0;
    if (const Outport* source = inports_[inGlideTime]->source())
        if (const AudioBuffer* buffer = resolvedAudioBuffer(source))
            glideTime = buffer->data()[0];
    // Written so that NaN also becomes 1 ms. A time of 1 ms or less counts as no glide, yet step_
    // stays finite: 1/48 per frame at 48000 Hz.
    if (!(glideTime > 0.001f))
        glideTime = 0.001f;
    noGlide_ = glideTime == 0.001f;
    step_ = float(1 / (double(glideTime) * context.sampleRate));
    const auto readFlag = [this](std::int32_t port, bool& flag) {
        const Outport* source = inports_[std::size_t(port)]->source();
        if (!source || !discreteParameterChanged(source))
            return;
        const auto* buffer = static_cast<const EventBuffer<BoolEvent>*>(resolvedEventBuffer(source));
        if (buffer && buffer->count() > 0)
            flag = (*buffer)[buffer->count() - 1].value;
    };
    readFlag(inMono, mono_);
    readFlag(inGlideOnlyWhenOverlapping, glideOnlyWhenOverlapping_);
    readFlag(inLegato, legato_);
}

// Events are applied before audio is rendered, so the signals follow the state after the block's
// last event: a glide starts on the block's first frame even if its note-on lies later, while gate
// events keep their exact times.
void NoteVoiceExpanderProcessor::process(const BlockContext& context)
{
    readFlags(context);
    for (const NoteVoice& v : voices_)
        static_cast<EventOutport*>(getPolyphonicOutport(outGate, v.index))->writableBuffer().clear();

    if (const auto* in =
            static_cast<const EventBuffer<NoteEvent>*>(resolvedEventBuffer(inports_[inNotes]->source()))) {
        const std::int32_t count = in->count();
        for (std::int32_t first = 0; first < count;) {
            std::int32_t end = first;
            const NoteEvent* stop = nullptr;
            // A group takes in events up to the time of its first one, so a late event with an
            // earlier time joins it. With a stop event (kind 8) in the group the others are
            // dropped, even those ahead of it.
            while (end < count && (*in)[end].time <= (*in)[first].time) {
                if (!stop && (*in)[end].kind == 8)
                    stop = &(*in)[end];
                ++end;
            }
            if (stop) {
                stopAllVoices(*stop);
            } else {
                for (std::int32_t i = first; i < end; ++i) {
                    const NoteEvent& e = (*in)[i];
                    switch (e.kind) {
                    case 0:
                        noteOn(e);
                        break;
                    case 1:
                        noteOff(e);
                        break;
                    case 2:
                    case 3:
                    case 4:
                    case 5:
                    case 6:
                        expression(e);
                        break;
                    case 7:
                        applyController(e);
                        break;
                    default:
                        break;
                    }
                }
            }
            first = end;
        }
    }

    // Notes without a voice are not rendered, so their ramps are moved on here; otherwise a note
    // getting a voice back would resume with stale expressions.
    for (NoteRecord* note : activeNotes_)
        if (!note->voice)
            for (ValueRamp& ramp : note->ramps)
                ramp.advanceBlock(context);
    for (NoteVoice& v : voices_)
        renderVoice(v, context);
}

bool NoteVoiceExpanderProcessor::isStanding(const NoteVoice& v) noexcept
{
    if (v.pitch != v.targetPitch || v.velocity != v.targetVelocity)
        return false;
    if (v.note)
        for (const ValueRamp& ramp : v.note->ramps)
            if (ramp.segment.rate != 0 || ramp.hasPending())
                return false;
    return true;
}

// A settled voice's outputs already hold what this slice would write: a held note costs nothing
// here until something of it changes.
void NoteVoiceExpanderProcessor::renderVoice(NoteVoice& v, const BlockContext& context)
{
    if (!v.active && !v.note)
        return;
    if (v.settled) {
        if (!v.note && !isVoiceSounding(v.index))
            v.active = false;
        return;
    }
    // Must be decided before rendering. When a glide ends inside this block, the buffers hold
    // moving frames and cannot be reused; the next block renders the constant value, and the one
    // after that is the first that can be skipped.
    v.settled = isStanding(v);
    const auto frames = std::uint32_t(context.frames);
    AudioBuffer& pitch = output(outPitch, v);
    if (NoteRecord* n = v.note) {
        n->ramp(2).renderBlock(context, pitch);
        v.glidePitch(pitch, context.frames, step_);
        // v.key is the key sent with the voice's last gate-on. With mono legato it stays while the
        // pitch moves on, so after 60 and then 64 the offset ends at 4.
        ops::subtractScalar(&output(outPitchOffset, v), &pitch, float(v.key), frames);
        AudioBuffer& shape = output(3, v);
        n->ramp(3).renderBlock(context, shape);
        // The volume expression is cubed, 0.5 giving 0.125; detachNote must use the same curve or
        // the level would jump at release.
        ops::powerInPlace(&shape, 3, frames);
        n->ramp(4).renderBlock(context, output(4, v));
        n->ramp(5).renderBlock(context, output(5, v));
        AudioBuffer& pressure = output(6, v);
        ValueRamp& pressureRamp = n->ramp(6);
        pressureRamp.renderBlock(context, pressure);
        // Channel pressure is added just for notes whose own pressure rests at 0; a note with its
        // own pressure keeps that value.
        if (channelPressure_ > 0 && !pressureRamp.hasPending() && !pressureRamp.isMoving() &&
            pressureRamp.segment.from == 0)
            ops::addScalarInPlace(&pressure, channelPressure_, frames);
        v.glideVelocity(output(outVelocity, v), context.frames, step_);
    } else if (v.active) {
        pitch.data()[0] = v.heldPitchExpression;
        pitch.makeConstant();
        v.glidePitch(pitch, context.frames, step_);
        ops::subtractScalar(&output(outPitchOffset, v), &pitch, float(v.key), frames);
        v.glideVelocity(output(outVelocity, v), context.frames, step_);
        if (!isVoiceSounding(v.index))
            v.active = false;
    }
}

NoteVoiceExpanderProcessor::NoteRecord* NoteVoiceExpanderProcessor::findActiveNote(std::int32_t key) noexcept
{
    for (NoteRecord* note : activeNotes_)
        if (note->event.key == key)
            return note;
    return nullptr;
}

void NoteVoiceExpanderProcessor::pushGate(NoteVoice& voice, std::int32_t time, bool on, std::int32_t key,
                                          float velocity)
{
    static_cast<EventOutport*>(getPolyphonicOutport(outGate, voice.index))
        ->writable<NoteTriggerEvent>()
        .push({time, std::uint8_t(on ? 1 : 0), std::uint8_t(key & 0x7F), velocityByte(velocity), 0});
}

void NoteVoiceExpanderProcessor::noteOn(const NoteEvent& event)
{
    if (!validKey(event.key))
        return;
    const auto key = std::size_t(event.key);
    // A key pressed again first loses its old note, whether held by the finger or by the pedal.
    // This keeps at most one record per key, on which findActiveNote relies.
    if (held_.test(key) || sustained_.test(key)) {
        releaseNote({event.time, 1, event.key, event.value, 0, 0, 0, 0});
        held_.reset(key);
        sustained_.reset(key);
    }
    if (startNote(event))
        held_.set(key);
}

void NoteVoiceExpanderProcessor::noteOff(const NoteEvent& event)
{
    if (!validKey(event.key) || !held_.test(std::size_t(event.key)))
        return;
    if (pedalDown_)
        sustained_.set(std::size_t(event.key));
    else
        releaseNote(event);
    held_.reset(std::size_t(event.key));
}

void NoteVoiceExpanderProcessor::expression(const NoteEvent& event)
{
    if (NoteRecord* note = findActiveNote(event.key)) {
        note->ramp(event.kind)
            .schedule(event.time >> 8, event.value, event.to, event.position, event.rate, event.curve);
        if (note->voice)
            note->voice->settled = false;
    }
}

bool NoteVoiceExpanderProcessor::startNote(const NoteEvent& event)
{
    auto free = std::find_if(records_.begin(), records_.end(), [](const NoteRecord& r) { return !r.inUse; });
    if (free == records_.end()) {
        ++droppedNotes_;
        return false;
    }
    NoteRecord& record = *free;
    record.event = event;
    record.inUse = true;
    record.voice = nullptr;
    for (std::int32_t kind = 2; kind <= 6; ++kind)
        holdRamp(record.ramp(kind), kind == 3 ? 1.0f : 0.0f);
    activeNotes_.push_back(&record);

    bool overlapping = false;
    NoteVoice& v = chooseVoice(event.time, event.key, overlapping);
    record.voice = &v;
    voiceStarted(v.index);
    // Without legato an overlapping note closes the gate and opens it again at the same time, so
    // the order of the two pushes matters. In mono mode with legato neither is sent and the voice
    // keeps its first key.
    if (overlapping && !legato_)
        pushGate(v, event.time, false, 0, event.value);
    // The voice may still hold a note, taken over by legato or because no voice was free. That
    // note stays in activeNotes_ without a voice, and nothing needs freezing because the new note
    // renders these outputs.
    if (v.note)
        detachNote(v, *v.note, false);
    if (!overlapping || !legato_) {
        v.key = event.key;
        pushGate(v, event.time, true, event.key, event.value);
    }
    glideTo(v, record, !((!overlapping && glideOnlyWhenOverlapping_) || noGlide_));
    return true;
}

// Starts from the last key played on any voice, not from where this voice's pitch stands; -1 means
// there was none, and the note starts on its own key. Without a glide an idle voice also starts on
// its key, but an active one still comes from the last key, which with noGlide_ takes about 1 ms.
// The distances are fixed here so that the step stays even.
void NoteVoiceExpanderProcessor::glideTo(NoteVoice& v, NoteRecord& note, bool glide)
{
    const auto key = float(note.event.key);
    float start = lastKey_ != -1.0f ? lastKey_ : key;
    lastKey_ = key;
    v.note = &note;
    v.targetPitch = key;
    if (!glide && !v.active)
        start = key;
    v.pitch = start;
    v.pitchDistance = std::abs(v.targetPitch - start);
    v.targetVelocity = note.event.value;
    v.velocity = glide ? v.velocity : note.event.value;
    v.velocityDistance = std::abs(v.targetVelocity - v.velocity);
    v.heldPitchExpression = 0;
    v.active = true;
    v.settled = false;
}

// Stops what the new note replaces and returns its voice. In mono mode that is every active voice
// except one a legato note takes over; otherwise just voices with the same key. Stopped voices
// stay active while they sound, so the note goes to an idle voice if there is one, else to the one
// after the last chosen: with four voices, 3 is followed by 0.
NoteVoiceExpanderProcessor::NoteVoice&
NoteVoiceExpanderProcessor::chooseVoice(std::int32_t time, std::int32_t key, bool& overlapping)
{
    const NoteEvent stopEvent{time, 1, 0, 0, 0, 0, 0, 0};
    if (mono_) {
        for (NoteVoice& v : voices_) {
            if (v.note)
                overlapping = true;
            if (v.active && !(legato_ && v.note)) {
                voiceStopped(stopEvent, v.index);
                if (v.note)
                    detachNote(v, *v.note, false);
            }
        }
        if (legato_)
            for (NoteVoice& v : voices_)
                if (v.note)
                    return v;
    } else {
        for (NoteVoice& v : voices_) {
            if (v.active && v.key == key) {
                voiceStopped(stopEvent, v.index);
                if (v.note)
                    detachNote(v, *v.note, false);
            }
            if (v.note)
                overlapping = true;
        }
    }
    for (NoteVoice& v : voices_) {
        if (!v.active) {
            lastVoice_ = &v;
            return v;
        }
    }
    const std::int32_t next = lastVoice_ ? (lastVoice_->index + 1) % voiceCount_ : 0;
    lastVoice_ = &voices_[std::size_t(next)];
    return *lastVoice_;
}

// Cuts the link between voice and note on both sides. With `freeze` the expressions are held and
// written as constants, since renderVoice leaves those outputs alone once the note is gone.
void NoteVoiceExpanderProcessor::detachNote(NoteVoice& v, NoteRecord& note, bool freeze)
{
    v.heldPitchExpression = note.ramp(2).currentValue();
    if (freeze) {
        for (std::int32_t kind = 3; kind <= 6; ++kind) {
            ValueRamp& ramp = note.ramp(kind);
            const float value = ramp.currentValue();
            holdRamp(ramp, value);
            AudioBuffer& out = output(kind, v);
            out.data()[0] = v.frozen[std::size_t(kind - 3)] = kind == 3 ? value * value * value : value;
            out.makeConstant();
        }
    }
    note.voice = nullptr;
    v.note = nullptr;
    v.settled = false;
}

void NoteVoiceExpanderProcessor::releaseNote(const NoteEvent& event)
{
    NoteRecord* note = findActiveNote(event.key);
    if (!note)
        return;
    NoteVoice* v = note->voice;
    const bool gate = v && v->active && v->note;
    if (v && v->note == note)
        detachNote(*v, *note, true);
    note->inUse = false;
    note->voice = nullptr;
    activeNotes_.erase(std::find(activeNotes_.begin(), activeNotes_.end(), note));

    // In mono mode the voice goes to the highest remaining key without a voice: with 60, 64 and 67
    // played in turn, releasing 67 brings back 64. Releasing 60 while 67 sounds sends no gate,
    // because 60 has no voice to pass on.
    NoteRecord* fallback = nullptr;
    if (mono_)
        for (NoteRecord* n : activeNotes_)
            if (!n->voice && (!fallback || n->event.key >= fallback->event.key))
                fallback = n;
    if (gate && (!fallback || !legato_))
        pushGate(*v, event.time, false, 0, event.value);
    if (v && fallback) {
        fallback->voice = v;
        if (!legato_) {
            pushGate(*v, event.time, true, fallback->event.key, fallback->event.value);
            v->key = fallback->event.key;
        }
        glideTo(*v, *fallback, !noGlide_);
    }
}

// Takes the notes off their voices but leaves them in activeNotes_ and their keys in held_, so a
// later note-off still finds the record and frees it, without a gate event. No gate-off is pushed
// here; voiceStopped gets the event instead.
void NoteVoiceExpanderProcessor::stopAllVoices(const NoteEvent& event)
{
    for (NoteVoice& v : voices_) {
        if (!v.active)
            continue;
        voiceStopped(event, v.index);
        if (NoteRecord* note = v.note) {
            v.heldPitchExpression = note->ramp(2).currentValue();
            note->voice = nullptr;
            v.note = nullptr;
            v.settled = false;
        }
    }
}

void NoteVoiceExpanderProcessor::applyController(const NoteEvent& event)
{
    // The float carries a MIDI message as its bits, status lowest: 0x7F40B0 is controller 64 with
    // value 127, pedal down.
    const auto word = std::bit_cast<std::uint32_t>(event.value);
    const std::uint32_t status = word & 0xFF;
    const std::uint32_t data1 = (word >> 8) & 0xFF;
    const std::uint32_t data2 = (word >> 16) & 0xFF;
    if ((status & 0xF0) == 0xB0 && data1 == 64) {
        const bool down = data2 >= 64;
        if (down != pedalDown_) {
            pedalDown_ = down;
            if (!down)
                releaseSustainedKeys(event.time);
        }
    } else if (status == 0xD0) {
        const float pressure = float(data1) / 127;
        // Settled voices skip rendering and would miss the new pressure.
        if (pressure != channelPressure_)
            for (NoteVoice& v : voices_)
                v.settled = false;
        channelPressure_ = pressure;
    }
}

void NoteVoiceExpanderProcessor::releaseSustainedKeys(std::int32_t time)
{
    // Keys go upwards, so with 60 and 64 sustained in mono mode and 64 sounding, 60 ends silently
    // before 64 closes the gate; the other way round, 64 would fall back to 60 for an instant. The
    // release velocity 0.5 is sent as 63.
    for (std::int32_t key = 0; key < 128; ++key)
        if (sustained_.test(std::size_t(key)))
            releaseNote({time, 1, key, 0.5f, 0, 0, 0, 0});
    sustained_.reset();
}

} // namespace engine

/*
 * Converts the note events of one slice into MIDI messages and appends them to a plug-in's audio
 * context. A slice first sends what was held back, then the start-up messages if they are due,
 * then changed ramp values at frame 0, and only then walks the event buffers channel by channel.
 * Notes pass through a queue that is flushed when the frame moves on, while expressions and raw
 * messages take effect as they are read. New messages go through write, which diverts them to the
 * held list while holdBack runs. Both modes share the slots but index them differently: by source
 * channel in per-channel mode, by member channel in MPE mode.
 */
#include "engine/mirror/plugins/NoteToMidiConverter.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/EventBuffer.h"
#include "engine/core/port/Outport.h"
#include "engine/mirror/routing/NoteDestinationNode.h"
#include "pluginhost/lib/PluginAudioContext.h"

#include <algorithm>
#include <bit>

namespace kvl::mirror {

namespace {

// The values index Slot::ramps and Slot::written, so they must stay 0 to 3 in step with
// channelRampCount.
enum Ramp : std::int32_t { pitch = 0, pan = 1, timbre = 2, pressure = 3 };

// Status bytes with the low four bits clear, so that a channel 0 to 15 can be ORed in.
constexpr std::int32_t noteOn = 0x90;
constexpr std::int32_t noteOff = 0x80;
constexpr std::int32_t polyPressure = 0xA0;
constexpr std::int32_t controller = 0xB0;
constexpr std::int32_t channelPressure = 0xD0;
constexpr std::int32_t pitchBend = 0xE0;

// Maps 0..1 onto 1..127: 0 gives 1, 0.5 gives 64 and 1 gives 127. The result is never 0, because a
// note-on of velocity 0 would end the note instead of starting it.
std::int32_t velocityOf(float value) noexcept
{
    return std::clamp(std::int32_t(value * 126.0f + 0.5f) + 1, 1, 127);
}

// The integer a ramp's value is compared in: the pitch in 1/8192 semitones, pan and timbre as
// their controller value, pressure on 0..128.
std::int32_t integerOf(std::int32_t ramp, float value) noexcept
{
    switch (ramp) {
    case pitch:
        return std::int32_t(value * 8192.0f);
    case pan:
    case timbre:
        // Centre is 64: -1 gives 0, 0 gives 64 and 1 gives 128, which the writer clamps to 127.
        return 64 - std::int32_t(value * -64.0f);
    default:
        return std::int32_t(value * 128.0f);
    }
}

// Which channel ramp a note event's kind moves; -1 for the other kinds.
std::int32_t rampOfKind(std::int32_t kind) noexcept
{
    switch (kind) {
    case 2:
        return pitch;
    case 4:
        return pan;
    case 5:
        return timbre;
    case 6:
        return pressure;
    default:
        return -1;
    }
}

std::int32_t frameOf(const engine::NoteEvent& event) noexcept
{
    // Event times count 1/256 frames, so 600 falls in frame 2; negative times count as frame 0.
    return std::max(event.time, 0) / 256;
}

bool validKey(std::int32_t key) noexcept
{
    // Keys index the bitsets and the per-key arrays directly, so an event's key has to pass here
    // before it is queued or scheduled.
    return key >= 0 && key < NoteToMidiConverter::keyCount;
}

// A ramp standing still with nothing pending keeps its value: advancing it would change nothing.
void advance(engine::ValueRamp& ramp, const engine::BlockContext& context) noexcept
{
    if (ramp.hasPending() || ramp.isMoving())
        ramp.advance(context, 0, context.frames);
}

void schedule(engine::ValueRamp& ramp, std::int32_t frame, const engine::NoteEvent& event) noexcept
{
    ramp.schedule(frame, event.value, event.to, event.position, event.rate, event.curve);
}

// A note-on of velocity 0 ends its note as well.
bool isNoteOff(std::uint8_t status, std::uint8_t velocity) noexcept
{
    return (status & 0xF0) == noteOff || ((status & 0xF0) == noteOn && velocity == 0);
}

} // namespace

void NoteToMidiConverter::updateMpeMode(bool supportsMpe, bool forceMpe) noexcept
{
    mpeMode_ = supportsMpe || forceMpe;
    initialised_ = false;
}

void NoteToMidiConverter::hold(const HeldMessage& message) noexcept
{
    if (heldCount_ == heldCapacity && isNoteOff(message.status, message.data2)) {
        // The newest message that ends no note makes room: a note-on dropped here was never heard.
        for (std::int32_t i = heldCount_ - 1; i >= 0; --i) {
            if (!isNoteOff(held_[std::size_t(i)].status, held_[std::size_t(i)].data2)) {
                // Shifts the later messages down by one, which keeps the rest in order and leaves
                // the last place free for the note-off.
                std::move(held_.begin() + i + 1, held_.begin() + heldCount_, held_.begin() + i);
                --heldCount_;
                ++droppedHeld_;
                break;
            }
        }
    }
    // Still full when the new message ends no note, or when every held message is itself a
    // note-off.
    if (heldCount_ == heldCapacity) {
        ++droppedHeld_;
        return;
    }
    held_[std::size_t(heldCount_++)] = message;
}

void NoteToMidiConverter::holdBack(const engine::BlockContext& context) noexcept
{
    // The flag has to surround the whole conversion: it makes write fill the held list and keeps
    // convert from flushing that list into the busy context. Ramps, held keys and written values
    // move on as if the messages had gone out.
    holding_ = true;
    convert(context);
    holding_ = false;
}

void NoteToMidiConverter::write(std::int32_t frame, std::int32_t status, std::int32_t data1,
                                std::int32_t data2) noexcept
{
    // The frame is not kept: held messages go out later at frame 0.
    if (holding_) {
        hold({std::uint8_t(status), std::uint8_t(data1), std::uint8_t(data2)});
        return;
    }
    // A full area drops the message: the context refuses the append.
    audioContext_->appendEventIn(std::uint16_t(std::clamp(frame, 0, std::max(frames_ - 1, 0))),
                                 std::uint8_t(status), std::uint8_t(data1), std::uint8_t(data2));
}

void NoteToMidiConverter::writeChannelExpressions(std::int32_t channel, std::int32_t frame) noexcept
{
    Slot& slot = slots_[std::size_t(channel)];
    for (std::int32_t r = 0; r < channelRampCount; ++r) {
        const std::int32_t value = integerOf(r, slot.ramps[std::size_t(r)].currentValue());
        std::int32_t& written = slot.written[std::size_t(r)];
        if (value == written)
            continue;
        // Keeps the value before clamping, so movement beyond the MIDI range still counts as a
        // change.
        written = value;
        switch (r) {
        case pitch: {
            // Centre is 8192 and 48 semitones span half the range. One semitone is 8192 / 48 =
            // 170, giving 8362, sent as low bits 42 and high bits 65. A full +48 would give 16384,
            // hence the clamp to 16383.
            const std::int32_t bend = std::clamp(value / 48 + 8192, 0, 16383);
            write(frame, pitchBend | channel, bend & 0x7F, bend >> 7);
            break;
        }
        case pan:
            write(frame, controller | channel, 10, std::clamp(value, 0, 127));
            break;
        case timbre:
            write(frame, controller | channel, 74, std::clamp(value, 0, 127));
            break;
        default:
            write(frame, channelPressure | channel, std::clamp(value, 0, 127), 0);
            break;
        }
    }
}

std::int32_t NoteToMidiConverter::memberOf(std::int32_t key) const noexcept
{
    return validKey(key) ? memberOfKey_[std::size_t(key)] : 0;
}

std::int32_t NoteToMidiConverter::claimMember(std::int32_t key) noexcept
{
    // Starts at 1 because channel 0 is the master, which also lets 0 mean that no member was
    // found.
    for (std::int32_t c = 1; c < channelCount; ++c) {
        std::int8_t& holder = keys_[std::size_t(c)];
        if (holder == key || holder == -1) {
            holder = std::int8_t(key);
            memberOfKey_[std::size_t(key)] = std::int8_t(c);
            return c;
        }
    }
    return 0;
}

const engine::EventBufferBase* NoteToMidiConverter::notesOf(std::int32_t channel) const noexcept
{
    // The destination's buffer comes first; the directly connected outport is only a fallback for
    // channel 0.
    const engine::EventBufferBase* buffer = destination_ ? destination_->channelNotes(channel) : nullptr;
    if (!buffer && channel == 0)
        buffer = static_cast<const engine::EventBufferBase*>(engine::Outport::resolvedBuffer(noteSource_));
    // convertChannel casts the data to NoteEvent, so a buffer with another event size must not get
    // through.
    if (buffer && buffer->eventSize() != std::int32_t(sizeof(engine::NoteEvent)))
        return nullptr;
    return buffer;
}

void NoteToMidiConverter::convert(const engine::BlockContext& context) noexcept
{
    // Leaves the held messages, the start-up flag and the destination's changed channels as they
    // are for a later slice.
    if (!audioContext_)
        return;
    // Set before anything is written, since write clamps frames against it.
    frames_ = context.frames;
    if (!holding_) {
        // Late already: at the slice's start, in the order they came.
        for (std::int32_t i = 0; i < heldCount_; ++i) {
            const HeldMessage& message = held_[std::size_t(i)];
            audioContext_->appendEventIn(0, message.status, message.data1, message.data2);
        }
        heldCount_ = 0;
    }
    if (!initialised_) {
        if (mpeMode_) {
            // A zone of 15 member channels, then a pitch-bend sensitivity of 48 semitones.
            write(0, controller, 127, 15);
            // Controllers 100 and 101 select parameter 0 before controller 6 sets its value. The
            // 48 has to match the divisor in writeChannelExpressions.
            write(1, controller, 100, 0);
            write(1, controller, 101, 0);
            write(1, controller, 36, 0);
            write(1, controller, 6, 48);
        }
        initialised_ = true;
    }

    // Runs before this slice's events are read, so a change they schedule is not written by this
    // pass but by a later slice's, unless a note start takes it through applyDue.
    for (std::int32_t c = 0; c < channelCount; ++c) {
        Slot& slot = slots_[std::size_t(c)];
        if (mpeMode_) {
            // Entry 0 is never claimed, so this skips the master channel as well as the free
            // members.
            if (keys_[std::size_t(c)] == -1)
                continue;
            for (engine::ValueRamp& ramp : slot.ramps)
                advance(ramp, context);
            writeChannelExpressions(c, 0);
        } else if (slot.held.any()) {
            for (std::int32_t key = 0; key < keyCount; ++key) {
                if (!slot.held.test(std::size_t(key)))
                    continue;
                engine::ValueRamp& ramp = slot.keyPressure[std::size_t(key)];
                advance(ramp, context);
                const std::int32_t value = integerOf(pressure, ramp.currentValue());
                std::int32_t& written = slot.keyPressureWritten[std::size_t(key)];
                if (value != written) {
                    written = value;
                    write(0, polyPressure | c, key, std::clamp(value, 0, 127));
                }
            }
        }
    }

    // The queue is already empty, as convertChannel ends by flushing it; the reset keeps the
    // indices from growing from slice to slice.
    writeIndex_ = 0;
    readIndex_ = 0;
    const std::uint16_t changed = destination_ ? destination_->channels() : 0;
    for (std::int32_t c = 0; c < channelCount; ++c) {
        Slot& slot = slots_[std::size_t(c)];
        // In per-channel mode these note-offs precede whatever the new buffer yields, so a note it
        // starts on the same key is not cut off.
        if ((changed & (1u << c)) && slot.held.any()) {
            // The channel's source went or moved: end what it left sounding.
            for (std::int32_t key = 0; key < keyCount; ++key)
                if (slot.held.test(std::size_t(key)))
                    write(0, noteOff | c, key, 64);
            slot.held.reset();
        }
        if (const engine::EventBufferBase* buffer = notesOf(c))
            convertChannel(context, c, *buffer);
    }
    if (destination_)
        destination_->clearChannels();
}

void NoteToMidiConverter::convertChannel(const engine::BlockContext&, std::int32_t channel,
                                         const engine::EventBufferBase& buffer) noexcept
{
    // Relies on the size check in notesOf.
    const auto* events = reinterpret_cast<const engine::NoteEvent*>(buffer.data());
    std::int32_t previousFrame = 0;
    for (std::int32_t e = 0; e < buffer.count(); ++e) {
        const engine::NoteEvent& event = events[e];
        const std::int32_t frame = frameOf(event);
        // Notes wait until their frame is over, so that expressions at the same frame reach the
        // channel before the note starts.
        if (frame > previousFrame)
            emitQueued(channel);
        previousFrame = frame;
        switch (event.kind) {
        case 0:
            if (!validKey(event.key))
                break;
            queue(event);
            // Claimed on reading rather than on emission, because expressions that follow at the
            // same frame find their channel through memberOf.
            if (mpeMode_)
                claimMember(event.key);
            break;
        case 1:
            if (!validKey(event.key))
                break;
            queue(event);
            // The ramps are reset at once, but the channel is released only when emitMpe handles
            // the queued note-off.
            if (mpeMode_)
                if (const std::int32_t member = memberOf(event.key); member != 0)
                    for (engine::ValueRamp& ramp : slots_[std::size_t(member)].ramps)
                        ramp.set({});
            break;
        case 7: {
            // The float's bits carry a raw message: status in the lowest byte, then the two data
            // bytes. On channel 3, 0x4007B0 becomes status 0xB3, controller 7, value 64. Statuses
            // not listed below keep their own channel bits. The message is written at once, ahead
            // of queued notes of the same frame.
            const std::uint32_t message = std::bit_cast<std::uint32_t>(event.value);
            std::int32_t status = std::int32_t(message & 0xFF);
            switch (status & 0xF0) {
            case polyPressure:
            case controller:
            case channelPressure:
            case pitchBend:
                status = (status & 0xF0) | channel;
                break;
            default:
                break;
            }
            write(frame, status, std::int32_t(message >> 8) & 0x7F, std::int32_t(message >> 16) & 0x7F);
            break;
        }
        default: {
            const std::int32_t ramp = rampOfKind(event.kind);
            if (ramp < 0 || !validKey(event.key))
                break;
            // Per-channel mode uses only pressure, since pitch, pan and timbre have no per-key
            // message there.
            if (mpeMode_)
                // A key without a member channel moves slot 0's ramps, which are never written out.
                schedule(slots_[std::size_t(memberOf(event.key))].ramps[std::size_t(ramp)], frame, event);
            else if (ramp == pressure)
                schedule(slots_[std::size_t(channel)].keyPressure[std::size_t(event.key)], frame, event);
            break;
        }
        }
    }
    // The last frame's notes have no later event to flush them, and the queue must be empty before
    // the next channel uses it.
    emitQueued(channel);
}

void NoteToMidiConverter::queue(const engine::NoteEvent& event) noexcept
{
    if (writeIndex_ - readIndex_ >= queueCapacity) {
        // More notes at one frame than the queue holds: drop the newest rather than overwrite.
        ++droppedNotes_;
        return;
    }
    queue_[std::size_t(writeIndex_ % queueCapacity)] = event;
    ++writeIndex_;
}

void NoteToMidiConverter::emitQueued(std::int32_t channel) noexcept
{
    for (; readIndex_ < writeIndex_; ++readIndex_) {
        const engine::NoteEvent& note = queue_[std::size_t(readIndex_ % queueCapacity)];
        // Each note goes out at its own frame, not at that of the event that caused the flush.
        if (mpeMode_)
            emitMpe(note, frameOf(note));
        else
            emitPerChannel(note, channel, frameOf(note));
    }
}

void NoteToMidiConverter::emitMpe(const engine::NoteEvent& note, std::int32_t frame) noexcept
{
    const std::size_t key = std::size_t(note.key);
    if (note.kind == 0) {
        // The claim made on reading may be gone: if the key ended and restarted within one frame,
        // the note-off emitted just before released it. A channel freed earlier in the queue can
        // also serve now.
        std::int32_t member = memberOf(note.key);
        if (member == 0)
            member = claimMember(note.key);
        Slot& slot = slots_[std::size_t(member)];
        // A key that is still sounding is ended first, so that its note-ons and note-offs stay
        // paired.
        if (slot.held.test(key))
            write(frame, noteOff | member, note.key, 0);
        slot.held.set(key);
        // Changes scheduled at the note's own frame belong to the note: take them before its
        // expressions go out, or its first pitch would be the previous note's.
        for (engine::ValueRamp& ramp : slot.ramps)
            ramp.applyDue(frame);
        writeChannelExpressions(member, frame);
        slot.keyPressure[key].set({});
        write(frame, noteOn | member, note.key, velocityOf(note.value));
    } else {
        const std::int32_t member = memberOf(note.key);
        Slot& slot = slots_[std::size_t(member)];
        // Clears both tables: a stale memberOfKey_ entry would steer the key's later expressions
        // to a channel that another note may own. A note without a member ends on channel 0, where
        // it also started.
        if (member != 0) {
            keys_[std::size_t(member)] = -1;
            memberOfKey_[key] = 0;
        }
        slot.held.reset(key);
        write(frame, noteOff | member, note.key, velocityOf(note.value));
    }
}

void NoteToMidiConverter::emitPerChannel(const engine::NoteEvent& note, std::int32_t channel,
                                         std::int32_t frame) noexcept
{
    Slot& slot = slots_[std::size_t(channel)];
    const std::size_t key = std::size_t(note.key);
    if (note.kind == 0) {
        if (slot.held.test(key))
            write(frame, noteOff | channel, note.key, 0);
        slot.held.set(key);
        // Keeps the previous note's pressure from carrying over. keyPressureWritten is left alone,
        // so the next slice's pass sends the new value if it differs from the last one written.
        slot.keyPressure[key].set({});
        write(frame, noteOn | channel, note.key, velocityOf(note.value));
    } else {
        // With the bit cleared, convert no longer advances or writes this key's pressure.
        slot.held.reset(key);
        write(frame, noteOff | channel, note.key, velocityOf(note.value));
    }
}

} // namespace kvl::mirror

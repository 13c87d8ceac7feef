/*
 * Gathers MIDI messages into per-key state and renders what differs from the last slice.
 * addMidiMessage records what is wanted (on_, retrigger_, expression targets), and render compares
 * it with what went out before (sent_, the current values). Held keys are tracked per channel, so
 * that channel values reach the right notes, while velocities and expressions are stored once per
 * key. convertPitchBend does not use this state: it works on a stream of note events with its own
 * HeldKeys.
 */
#include "engine/core/processors/expression/MidiNoteState.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/EventBuffer.h"

#include <algorithm>
#include <bit>

namespace engine {

namespace {

float midiVelocity(std::uint32_t v) noexcept
{
    // Converting to float before subtracting keeps a velocity of 0 from wrapping around: it gives
    // -1 and clamps to 0. 64 gives 0.5.
    return std::clamp((float(v) - 1) / 126, 0.0f, 1.0f);
}

// Entry slot of an expression kind: kinds 2, 5, 3, 4, 6 at slots 0 to 4.
constexpr std::int32_t slotOfKind(std::int32_t kind) noexcept
{
    switch (kind) {
    case 2:
        return 0;
    case 5:
        return 1;
    case 3:
        return 2;
    case 4:
        return 3;
    default:
        return 4;
    }
}

} // namespace

void MidiNoteState::reset() noexcept
{
    for (auto& keys : held_)
        keys.reset();
    channelA_.fill(0);
    channelB_.fill(0);
    channelC_.fill(0);
    pressure_.fill(0);
    on_.reset();
    retrigger_.reset();
    sent_.reset();
    // The expressions may stay, since startNoteWithVelocity clears them before a key can render
    // again. With sent_ empty, keys that were sounding get no note-off from later renders.
    for (KeyEntry& e : entries_) {
        e.velocity = -1.0f;
        e.releaseVelocity = -1.0f;
    }
}

MidiNoteState::Expression& MidiNoteState::expression(std::int32_t key, std::int32_t kind) noexcept
{
    return entries_[std::size_t(key)].expressions[std::size_t(slotOfKind(kind))];
}

void MidiNoteState::startNote(std::int32_t key, std::int32_t midiVelocityValue) noexcept
{
    startNoteWithVelocity(key, std::clamp((float(midiVelocityValue) - 1) / 126, 0.0f, 1.0f));
}

void MidiNoteState::startNoteWithVelocity(std::int32_t key, float velocity) noexcept
{
    if (key < 0 || key >= 128)
        return;
    KeyEntry& e = entries_[std::size_t(key)];
    e.velocity = velocity;
    // Channel values and per-note expressions have to be set after this, or they are lost.
    e.expressions.fill({});
    on_.set(std::size_t(key));
    retrigger_.set(std::size_t(key));
}

void MidiNoteState::setHeldTargets(std::int32_t channel, std::int32_t kind, float value) noexcept
{
    const std::bitset<128>& keys = held_[std::size_t(channel)];
    for (std::int32_t key = 0; key < 128; ++key)
        if (keys.test(std::size_t(key)))
            setTarget(key, kind, value);
}

void MidiNoteState::addMidiMessage(EventBuffer<NoteEvent>& out, std::int32_t time,
                                   std::uint32_t word) noexcept
{
    const std::uint32_t status = word & 0xFF;
    const std::uint32_t type = status & 0xF0;
    const std::int32_t c = std::int32_t(status & 0x0F);
    const std::int32_t key = std::int32_t((word >> 8) & 0x7F);
    const std::uint32_t v = (word >> 16) & 0x7F;
    const std::uint32_t x = (word >> 24) & 0x7F;
    std::bitset<128>& held = held_[std::size_t(c)];
    const auto k = std::size_t(key);

    if (type == 0x90 && v > 0) {
        // Pressed again without a note-off: this velocity also serves as the release velocity when
        // render ends the old note.
        if (held.test(k)) {
            on_.reset(k);
            entries_[k].releaseVelocity = midiVelocity(v);
        }
        held.set(k);
        startNote(key, std::int32_t(v));
        if (channelA_[std::size_t(c)] != 0)
            setTarget(key, 2, channelA_[std::size_t(c)]);
        if (channelB_[std::size_t(c)] != 0)
            setTarget(key, 5, channelB_[std::size_t(c)]);
        return;
    }
    // A note-on with velocity 0 falls through to here and counts as a note-off.
    if (type == 0x80 || type == 0x90) {
        if (held.test(k)) {
            on_.reset(k);
            entries_[k].releaseVelocity = midiVelocity(v);
            held.reset(k);
        }
        return;
    }
    if (x != 0) {
        // The channel nibble selects expression and sign: nibble 1 with x = 12 and v = 127 sets
        // the pitch to -12 semitones. Nibbles 1 and 2 write the same target, so the later message
        // wins.
        if (type == 0xA0) {
            const float l = float(v) / 127;
            switch (c) {
            case 1:
                setTarget(key, 2, -float(x) * l);
                break;
            case 2:
                setTarget(key, 2, float(x) * l);
                break;
            case 3:
                setTarget(key, 3, -l);
                break;
            case 4:
                setTarget(key, 3, l);
                break;
            case 5:
                setTarget(key, 4, -l);
                break;
            case 6:
                setTarget(key, 4, l);
                break;
            case 7:
                setTarget(key, 5, -l);
                break;
            case 8:
                setTarget(key, 5, l);
                break;
            default:
                break;
            }
            return;
        }
        const auto w = std::int32_t((v << 7) | std::uint32_t(key));
        if (x == 1) {
            // Bit 13 is the sign of a 14-bit two's complement number: 0x3F80 is 16256 - 16384 =
            // -128, which gives -1 semitone.
            const std::int32_t signedW = (w & 0x2000) ? w - 0x4000 : w;
            channelA_[std::size_t(c)] = float(signedW) / 128;
            setHeldTargets(c, 2, channelA_[std::size_t(c)]);
        } else if (x == 4) {
            channelB_[std::size_t(c)] = float(w - 8192) / 8192;
            setHeldTargets(c, 5, channelB_[std::size_t(c)]);
        } else if (x == 5) {
            // Multiplying by 16385 repeats the 14 bits in a 28-bit number, so the largest w,
            // 16383, gives 268435455 / 268435456, which rounds to 1 as a float.
            channelC_[std::size_t(c)] = float(double(w) * 16385 / 268435456.0);
            setHeldTargets(c, 6, channelC_[std::size_t(c)]);
        }
        return;
    }
    if (type == 0xA0) {
        const float p = float(v) / 127;
        pressure_[k] = p;
        for (const std::bitset<128>& keys : held_)
            if (keys.test(k))
                setTarget(key, 6, p);
        return;
    }
    out.push({time, 7, 0, std::bit_cast<float>(word), 0, 0, 0, 0});
}

void MidiNoteState::emitRamps(EventBuffer<NoteEvent>& out, std::int32_t key, float rate) noexcept
{
    for (const std::int32_t kind : {5, 2, 3, 4, 6}) {
        Expression& e = expression(key, kind);
        if (e.current != e.target) {
            if (rate > 0) {
                out.push({0, kind, key, e.current, e.target, 0, rate, 0});
            } else {
                // A slice without musical length: step to the value.
                out.push({0, kind, key, e.target, e.target, 0, 0, 0});
            }
            // The ramp lasts exactly this slice, so the next one starts at the target; the flag
            // makes it send the value once more as a constant.
            e.current = e.target;
            e.changed = true;
        } else if (e.changed) {
            out.push({0, kind, key, e.current, e.current, 0, 0, 0});
            e.changed = false;
        }
    }
}

void MidiNoteState::render(EventBuffer<NoteEvent>& out, const BlockContext& context, bool clearFirst) noexcept
{
    if (clearFirst)
        out.clear();
    if (on_.none() && sent_.none()) {
        retrigger_.reset();
        return;
    }
    // 960 frames at 48000 and 120 bpm are 0.02 s or 0.04 beats, so the rate is 25. A tempo of 0
    // gives rate 0, which makes emitRamps step.
    const double beats = context.frames * (1 / context.sampleRate) * context.tempo / 60;
    const float rate = beats > 0 ? float(1 / beats) : 0.0f;
    for (std::int32_t key = 0; key < 128; ++key) {
        const auto k = std::size_t(key);
        const bool on = on_.test(k);
        const bool sent = sent_.test(k);
        if (!on && !sent)
            continue;
        KeyEntry& e = entries_[k];
        if (!on) {
            out.push({0, 1, key, e.releaseVelocity, 0, 0, 0, 0});
            sent_.reset(k);
            continue;
        }
        if (!sent) {
            out.push({0, 0, key, e.velocity, 0, 0, 0, 0});
            sent_.set(k);
        } else if (retrigger_.test(k)) {
            // The release velocity is still -1 if nothing has set it since reset(), as with notes
            // requested through startNote alone; 0.5 then takes its place. The note-off goes first
            // so that it ends the old note and not the new one.
            out.push({0, 1, key, e.releaseVelocity == -1.0f ? 0.5f : e.releaseVelocity, 0, 0, 0, 0});
            out.push({0, 0, key, e.velocity, 0, 0, 0, 0});
        }
        emitRamps(out, key, rate);
    }
    retrigger_.reset();
}

void convertPitchBend(HeldKeys& held, const PitchBendConversion& conversion, EventBuffer<NoteEvent>& out,
                      const NoteEvent& event) noexcept
{
    const auto amountOf = [&conversion](float bend) {
        // The down range is expected to be negative: -2 at full down bend gives -(-2) * -1 = -2
        // semitones.
        return bend > 0 ? float(conversion.upRange) * bend : -float(conversion.downRange) * bend;
    };
    if (conversion.enabled && event.kind == 7) {
        const auto word = std::bit_cast<std::uint32_t>(event.value);
        if ((word & 0xF0) == 0xE0) {
            const auto value = std::int32_t((((word >> 16) & 0x7F) << 7) | ((word >> 8) & 0x7F));
            // Stored even when no key is held, for notes still to come. The status's channel is
            // ignored, so a bend on one channel moves every held key.
            held.bend = float(value - 8192) / 8192;
            const float amount = amountOf(held.bend);
            for (std::int32_t key = 0; key < 128; ++key)
                if (held.keys.test(std::size_t(key)))
                    out.push({event.time, 2, key, amount, amount, 0, 0, 0});
            return;
        }
    }
    // Pushed first so that a note-on precedes its bend. Keys out of range pass but must not reach
    // the bitset, whose set and reset throw on a bad index; in a noexcept function that ends the
    // program.
    out.push(event);
    if (event.key < 0 || event.key >= 128)
        return;
    if (event.kind == 1) {
        held.keys.reset(std::size_t(event.key));
    } else if (event.kind == 0) {
        held.keys.set(std::size_t(event.key));
        if (conversion.enabled && held.bend != 0) {
            const float amount = amountOf(held.bend);
            out.push({event.time, 2, event.key, amount, amount, 0, 0, 0});
        }
    }
}

} // namespace engine

/*
 * Packs note events into short messages and posts them to one sender slot. Each call first moves
 * the pressure ramps of the channel's sounding keys, then walks the events; a pressure event just
 * schedules its ramp, so its effect is sent by a later call. Notes pass through a pending list
 * that is emptied before the call returns, while sounding keys and ramps stay for the next one.
 */
#include "engine/core/processors/routing/MidiOutputConverter.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/EventBuffer.h"
#include "engine/core/runtime/MidiSender.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace engine {

namespace {

// The status sits in the lowest byte and the data bytes above it, cut to seven bits: 0x90, 60, 127
// gives 0x7F3C90.
constexpr std::uint32_t shortMessage(std::uint32_t status, std::uint32_t data1, std::uint32_t data2) noexcept
{
    return (status & 0xFF) | (data1 & 0x7F) << 8 | (data2 & 0x7F) << 16;
}

} // namespace

std::int32_t MidiOutputConverter::midiVelocity(float velocity) noexcept
{
    // Zero is avoided because a MIDI note-on with velocity 0 means note-off.
    if (!std::isfinite(velocity) || velocity <= 0)
        return 1;
    if (velocity >= 1)
        return 127;
    // For 0.5 this is 63 + 0.5, cut to 63, plus 1: 64.
    return std::int32_t(velocity * 126.0f + 0.5f) + 1;
}

std::int32_t MidiOutputConverter::pressureByte(float pressure) noexcept
{
    if (!std::isfinite(pressure) || pressure <= 0)
        return 0;
    if (pressure >= 1)
        return 127;
    return std::min(127, std::int32_t(pressure * 128.0f));
}

// Needs a channel of 0 to 15 and pending keys of 0 to 127, which convert checks before it stores
// or sends.
void MidiOutputConverter::sendPending(std::int32_t channel, MidiSender& sender, std::int32_t slot) noexcept
{
    Channel& state = channels_[std::size_t(channel)];
    const auto c = std::uint32_t(channel);
    for (std::int32_t i = 0; i < pendingCount_; ++i) {
        const NoteEvent& event = pending_[std::size_t(i)];
        const auto key = std::size_t(event.key);
        if (event.kind == 1) {
            state.sounding.reset(key);
            sender.postShortMessage(
                slot, shortMessage(0x80 | c, std::uint32_t(key), std::uint32_t(midiVelocity(event.value))));
        } else {
            if (state.sounding.test(key))
                sender.postShortMessage(slot, shortMessage(0x80 | c, std::uint32_t(key), 0));
            state.sounding.set(key);
            // The new note starts with a fresh ramp, but lastSent stays: it is the byte the
            // receiver still holds, so the next pressure pass sends a message if the two differ.
            state.keys[key].pressure.set({});
            sender.postShortMessage(
                slot, shortMessage(0x90 | c, std::uint32_t(key), std::uint32_t(midiVelocity(event.value))));
        }
    }
    pendingCount_ = 0;
}

void MidiOutputConverter::convert(const EventBufferBase& notes, std::int32_t channel,
                                  const BlockContext& context, MidiSender& sender, std::int32_t slot) noexcept
{
    if (notes.eventSize() != std::int32_t(sizeof(NoteEvent)))
        return;
    const auto* events = reinterpret_cast<const NoteEvent*>(notes.data());
    if (channel < 0 || channel > 15) {
        dropped_ += notes.count();
        return;
    }
    Channel& state = channels_[std::size_t(channel)];
    const auto c = std::uint32_t(channel);

    // Pressure of every sounding key, in ascending key order.
    for (std::size_t k = 0; k < 128; ++k) {
        if (!state.sounding.test(k))
            continue;
        Key& key = state.keys[k];
        // The ramp moves over the whole slice before it is read, so a key sends at most one
        // pressure message per call.
        key.pressure.advance(context, 0, context.frames);
        const std::int32_t p = pressureByte(key.pressure.currentValue());
        if (p != key.lastSent) {
            key.lastSent = p;
            sender.postShortMessage(slot, shortMessage(0xA0 | c, std::uint32_t(k), std::uint32_t(p)));
        }
    }

    pendingCount_ = 0;
    std::int32_t lastFrame = 0;
    for (std::int32_t i = 0; i < notes.count(); ++i) {
        const NoteEvent& event = events[i];
        const std::int32_t frame = event.time / 256;
        // Times count 256 units per frame. An event with an earlier frame than the last does not
        // flush; it joins the notes already waiting.
        if (frame > lastFrame) {
            sendPending(channel, sender, slot);
            lastFrame = frame;
        }
        switch (event.kind) {
        case 0:
        case 1:
            if (event.key < 0 || event.key > 127) {
                ++dropped_;
                break;
            }
            if (pendingCount_ == pendingCapacity)
                sendPending(channel, sender, slot);
            pending_[std::size_t(pendingCount_++)] = event;
            break;
        case 7: {
            std::uint32_t m = std::bit_cast<std::uint32_t>(event.value);
            const std::uint32_t high = m & 0xF0;
            // Control changes, pressures and pitch bends move to this channel, while other
            // messages keep their own: on channel 5, 0xB3 becomes 0xB5 but 0xC3 stays.
            if (high == 0xA0 || high == 0xB0 || high == 0xD0 || high == 0xE0)
                m = (m & ~0x0Fu) | c;
            sender.postShortMessage(slot, shortMessage(m, m >> 8, m >> 16));
            break;
        }
        case 6:
            if (event.key < 0 || event.key > 127) {
                ++dropped_;
                break;
            }
            state.keys[std::size_t(event.key)].pressure.schedule(frame, event.value, event.to, event.position,
                                                                 event.rate, event.curve);
            break;
        default:
            break;
        }
    }
    // Notes of the last frame have no later event to push them out. Left waiting, they would be
    // discarded by the next call, which resets the count.
    sendPending(channel, sender, slot);
}

} // namespace engine

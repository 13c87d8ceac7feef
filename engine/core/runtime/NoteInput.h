#pragma once

#include "engine/core/runtime/NoteInputRings.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <vector>

namespace engine {

// One filter and translator that a control-surface script attaches to a hardware MIDI input.
// Short messages that it accepts are translated (key and velocity tables, MPE expressions,
// polyphonic-aftertouch mapping) and appended to the ring of its id, which the control-script note
// source of that id drains.
//
// Ring values are 32-bit: a MIDI message (status and channel or aftertouch target, data 1, data 2,
// 0 or the aftertouch amount from byte 0 up), or an expression (channel, low 7 bits, high 7 bits
// or value, expression code 1 pitch, 4 controller 74, 5 channel pressure).
//
// Not synchronised: its MidiInputDevice serialises the input callbacks and the reader's changes.
class NoteInput
{
public:
    using Table = std::array<std::int8_t, 128>;
    struct Filter
    {
        std::uint32_t mask;
        std::uint32_t value;
    };

    static constexpr std::uint32_t pitchExpression = 1;
    static constexpr std::uint32_t timbreExpression = 4;
    static constexpr std::uint32_t pressureExpression = 5;

    // ring: the ring of the id, null when the id is outside 0 to 127 (nothing is appended then).
    NoteInput(std::int32_t id, NoteInputRing* ring) noexcept : id_(id), ring_(ring) {}

    std::int32_t id() const noexcept { return id_; }

    // Whether m is consumed: accepted by a filter and the consume flag set. An accepted message is
    // translated and appended (unless its key is dropped).
    bool process(std::uint32_t m) noexcept;
    // The ring value of m, or nothing when its key table drops it.
    std::optional<std::uint32_t> translate(std::uint32_t m) noexcept;

    void setFilters(std::vector<Filter> filters) { filters_ = std::move(filters); }
    // Releases held notes whose key the new table maps elsewhere (a note-off on channel 1 each).
    // Entries are -1 (drop) or keys; the caller refuses others.
    void setKeyTranslation(const Table& table) noexcept;
    void setVelocityTranslation(const Table& table) noexcept { velocityTable_ = table; }
    void setConsumes(bool consume) noexcept { consume_ = consume; }
    // channel is taken modulo 16; the amount is kept for targets 1 and 2 only (else 1).
    void setAftertouchMapping(std::int32_t channel, std::uint8_t target, std::uint8_t amount) noexcept;
    // master 0 (lower zone) or 15 (upper zone) when enabled; anything else leaves MPE off.
    void setMpeZone(bool enabled, std::int32_t master, std::int32_t pitchBendRange) noexcept;
    // Appends the message on channel 1, past filters, tables and held notes.
    void inject(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) noexcept;

    bool isHeld(std::int32_t key) const noexcept { return held_.test(static_cast<std::size_t>(key & 127)); }

private:
    void append(std::uint32_t value) noexcept
    {
        if (ring_)
            ring_->tryPush(static_cast<std::int32_t>(value));
    }

    std::int32_t id_;
    NoteInputRing* ring_;
    std::optional<Table> keyTable_;
    std::optional<Table> velocityTable_;
    std::vector<Filter> filters_;
    bool consume_ = true;
    std::bitset<128> held_;
    std::array<std::int32_t, 16> aftertouchTarget_{};
    std::int32_t mpeMaster_ = -1;
    std::int32_t pitchBendRange_ = 48;
    std::array<std::uint8_t, 16> aftertouchAmount_{};
    std::array<std::uint8_t, 16> controller106_{};
};

} // namespace engine

#pragma once
// The one-value meters: each writes a 4-byte record (recordBytes) of the meter memory, and only
// when its value is due, so that a record that did not change is not written again. Audio thread;
// a null record writes nothing.

#include "engine/core/port/Event.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace engine {

// 1 while any key is held (int32). Keys are taken modulo 128.
class NoteLed
{
public:
    static constexpr std::int32_t recordBytes = 4;

    // The slice's note events; writes the state when it changed or was never written.
    void process(const NoteEvent* events, std::int32_t count, std::byte* record) noexcept;
    // No key held, and nothing written yet.
    void clear() noexcept;
    // Deactivation: 0 written, and cleared.
    void rest(std::byte* record) noexcept;

private:
    std::array<std::uint32_t, 4> keys_ = {};
    bool lastState_ = false;
    bool written_ = false;
};

// 1 while lit (int32): for 100 ms after the last trigger.
class TriggerLed
{
public:
    static constexpr std::int32_t recordBytes = 4;

    // The slice's trigger events (the last one counts); writes only when the lit state changes.
    void process(const Event* events, std::int32_t count, std::int32_t frames, double rate,
                 std::byte* record) noexcept;

private:
    float remaining_ = 0; // frames of light
};

// The first frame of the input (float32) in meter-update slices, when it is more than 0.002 away
// from the rest value; the record keeps the last value written.
class ValueLed
{
public:
    static constexpr std::int32_t recordBytes = 4;

    explicit ValueLed(float restValue = 0.0f) noexcept : restValue_(restValue) {}
    void process(float value, bool meterUpdate, std::byte* record) noexcept;
    // Deactivation writes the rest value.
    void rest(std::byte* record) noexcept;
    float restValue() const noexcept { return restValue_; }

private:
    float restValue_;
};

// The value of the first event of an integer parameter (int32); deactivation writes 0.
class IntObserver
{
public:
    static constexpr std::int32_t recordBytes = 4;

    static void process(const IntEvent* events, std::int32_t count, std::byte* record) noexcept;
    static void rest(std::byte* record) noexcept;
};

} // namespace engine

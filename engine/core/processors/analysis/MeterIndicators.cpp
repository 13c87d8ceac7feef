/*
 * Reduces a slice's events or a single value to one 4-byte record that a reader outside the audio
 * code can display. The note and trigger indicators carry state between slices and compare it with
 * the previous state to decide whether to write, while the value and integer ones decide from the
 * current arguments.
 */
#include "engine/core/processors/analysis/MeterIndicators.h"

#include "engine/core/processors/analysis/MeterRecord.h"

#include <cmath>

namespace engine {

using meter_record::store;

void NoteLed::process(const NoteEvent* events, std::int32_t count, std::byte* record) noexcept
{
    for (std::int32_t i = 0; i < count; ++i) {
        const std::uint32_t key = std::uint32_t(events[i].key) & 127;
        const std::uint32_t bit = 1u << (key % 32);
        // One bit stands for each key, so key 60 is bit 28 of word 1, and a repeated kind 0 is
        // undone by a single kind 1.
        if (events[i].kind == 0)
            keys_[key / 32] |= bit;
        else if (events[i].kind == 1)
            keys_[key / 32] &= ~bit;
    }
    const bool state = (keys_[0] | keys_[1] | keys_[2] | keys_[3]) != 0;
    // The remembered state advances only when a record is written, so a change seen with a null
    // record is still written later.
    if ((state != lastState_ || !written_) && record) {
        store<std::int32_t>(record, 0, state ? 1 : 0);
        lastState_ = state;
        written_ = true;
    }
}

void NoteLed::clear() noexcept
{
    keys_ = {};
    lastState_ = written_ = false;
}

void NoteLed::rest(std::byte* record) noexcept
{
    // Clearing also forgets that anything was written, so the next process call with a record
    // writes its state even if it is 0.
    clear();
    if (record)
        store<std::int32_t>(record, 0, 0);
}

void TriggerLed::process(const Event* events, std::int32_t count, std::int32_t frames, double rate,
                         std::byte* record) noexcept
{
    const bool wasLit = remaining_ > 0;
    remaining_ -= float(frames);
    if (count > 0)
        remaining_ = float(frames - (events[count - 1].time >> 8)) + float(std::trunc(rate * 0.1));
    const bool lit = remaining_ > 0;
    if (lit != wasLit && record)
        store<std::int32_t>(record, 0, lit ? 1 : 0);
}

void ValueLed::process(float value, bool meterUpdate, std::byte* record) noexcept
{
    if (meterUpdate && record && std::fabs(value - restValue_) > 0.002f)
        store(record, 0, value);
}

void ValueLed::rest(std::byte* record) noexcept
{
    if (record)
        store(record, 0, restValue_);
}

void IntObserver::process(const IntEvent* events, std::int32_t count, std::byte* record) noexcept
{
    if (count > 0 && record)
        store(record, 0, events[0].value);
}

void IntObserver::rest(std::byte* record) noexcept
{
    if (record)
        store<std::int32_t>(record, 0, 0);
}

} // namespace engine

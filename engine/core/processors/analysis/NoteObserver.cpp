/*
 * Holds timed note events in a ring queue and, once their delay has passed, applies them to a
 * record of per-key bits and floats. For each slice, process queues the new events, applies those
 * that are due from the oldest on, and rebases the times of the rest to the start of the next
 * slice. Only the head of the queue is tested, so events must arrive in time order. The call apply
 * turns one event into changes of the held bits and the record.
 */
#include "engine/core/processors/analysis/NoteObserver.h"

#include "engine/core/processors/analysis/MeterRecord.h"

namespace engine {
namespace {

using meter_record::load;
using meter_record::store;

constexpr std::int32_t heldAt = 0;
constexpr std::int32_t chokedAt = 16;
constexpr std::int32_t velocityAt = 32;
constexpr std::int32_t expressionAt[3] = {544, 1056, 1568}; // kinds 2, 5 and 6

void setBit(std::byte* record, std::int32_t at, std::int32_t key, bool on) noexcept
{
    const std::int32_t word = at + 8 * (key / 64);
    const std::uint64_t bit = std::uint64_t(1) << (key % 64);
    const std::uint64_t bits = load<std::uint64_t>(record, word);
    store(record, word, on ? bits | bit : bits & ~bit);
}

} // namespace

void NoteObserver::process(const NoteEvent* events, std::int32_t count, std::int32_t frames,
                           std::int64_t delay, std::byte* record) noexcept
{
    for (std::int32_t i = 0; i < count; ++i) {
        // The indices wrap at 256, so their difference as a uint8 is the fill: write 3 and read 4
        // give 255. A 256th event would make them equal, which means empty.
        if (std::uint8_t(write_ - read_) == queueCapacity)
            apply(ring_[read_++], record);
        ring_[write_++] = events[i];
    }
    const std::int64_t due = std::int64_t(frames) - delay;
    while (read_ != write_ && (ring_[read_].time >> 8) < due)
        apply(ring_[read_++], record);
    const std::int32_t shift = frames * 256;
    // Times stop at INT32_MIN instead of wrapping round into the future.
    for (std::uint8_t i = read_; i != write_; ++i)
        ring_[i].time = ring_[i].time < INT32_MIN + shift ? INT32_MIN : ring_[i].time - shift;
}

void NoteObserver::apply(const NoteEvent& event, std::byte* record) noexcept
{
    const std::int32_t key = event.key;
    if (key < 0 || key > 127)
        return;
    std::uint64_t& held = held_[std::size_t(key) / 64];
    const std::uint64_t bit = std::uint64_t(1) << (key % 64);
    switch (event.kind) {
    case 0:
        held |= bit;
        if (record) {
            for (const std::int32_t at : expressionAt)
                store(record, at + 4 * key, 0.0f);
            setBit(record, heldAt, key, true);
            setBit(record, chokedAt, key, false);
            store(record, velocityAt + 4 * key, event.value);
        }
        break;
    case 1:
    case 8:
        // The observer's own bit changes even without a record.
        held &= ~bit;
        if (record) {
            setBit(record, heldAt, key, false);
            if (event.kind == 8)
                setBit(record, chokedAt, key, true);
        }
        break;
    case 2:
    case 5:
    case 6:
        if (record)
            store(record, expressionAt[event.kind == 2 ? 0 : event.kind - 4] + 4 * key, event.to);
        break;
    default:
        break;
    }
}

} // namespace engine

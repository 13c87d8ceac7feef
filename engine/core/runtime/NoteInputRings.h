#pragma once

#include "engine/core/port/Event.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace engine {

// A lock-free ring of Capacity values of a trivially copyable T: any number of producers, one
// consumer. Each slot carries a sequence number: a producer claims the write index by
// compare-and-swap only while the slot there has been read (its sequence equals the index), so a
// full ring refuses the value and counts it instead of overwriting the oldest; the consumer reads
// a slot only once its producer has published it. Neither side waits or allocates, so the audio
// thread may consume and any thread (MIDI callbacks, the MIDI service's reader) may produce.
template <typename T, std::uint32_t Capacity> class ValueRing
{
public:
    static constexpr std::uint32_t capacity = Capacity;

    ValueRing() noexcept
    {
        for (std::uint32_t i = 0; i < Capacity; ++i)
            cells_[i].sequence.store(i, std::memory_order_relaxed);
    }
    ValueRing(const ValueRing&) = delete;
    ValueRing& operator=(const ValueRing&) = delete;

    // False when the ring is full: the value is dropped and counted in droppedCount.
    bool tryPush(const T& value) noexcept
    {
        std::uint32_t position = write_.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = cells_[position & mask];
            // Acquire: the consumer finished reading the slot before it published the sequence.
            const std::uint32_t sequence = cell.sequence.load(std::memory_order_acquire);
            const auto lag = static_cast<std::int32_t>(sequence - position);
            if (lag == 0) {
                if (write_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                    cell.value = value;
                    // Release: the consumer that sees the sequence sees the value.
                    cell.sequence.store(position + 1, std::memory_order_release);
                    return true;
                }
            } else if (lag < 0) {
                dropped_.fetch_add(1, std::memory_order_relaxed);
                return false;
            } else {
                position = write_.load(std::memory_order_relaxed);
            }
        }
    }

    // The consumer: the oldest value into out, false when none is published.
    bool tryPop(T& out) noexcept
    {
        Cell& cell = cells_[read_ & mask];
        if (cell.sequence.load(std::memory_order_acquire) != read_ + 1)
            return false;
        out = cell.value;
        cell.sequence.store(read_ + Capacity, std::memory_order_release);
        ++read_;
        return true;
    }

    // The consumer: calls f with every published value, oldest first; how many.
    template <typename F> std::int32_t drain(F&& f) noexcept(noexcept(f(std::declval<const T&>())))
    {
        std::int32_t count = 0;
        T value;
        while (tryPop(value)) {
            f(static_cast<const T&>(value));
            ++count;
        }
        return count;
    }

    // Values refused because the ring was full, since construction.
    std::int64_t droppedCount() const noexcept { return dropped_.load(std::memory_order_relaxed); }

private:
    static constexpr std::uint32_t mask = Capacity - 1;
    static_assert(Capacity >= 2 && (Capacity & mask) == 0, "the capacity is a power of two");

    struct Cell
    {
        std::atomic<std::uint32_t> sequence;
        T value;
    };

    alignas(64) std::atomic<std::uint32_t> write_{0};
    alignas(64) std::uint32_t read_ = 0; // the consumer's own
    std::atomic<std::int64_t> dropped_{0};
    alignas(64) std::array<Cell, Capacity> cells_;
};

// The ring of one note-input id: packed MIDI messages and expression values of the control-surface
// note inputs (see NoteInput), read by the control-script note source of that id at the start of
// its block.
using NoteInputRing = ValueRing<std::int32_t, 1024>;
// The notes of the computer keyboard or the on-screen keyboard, time 0, read by their note sources
// at the start of a block.
using KeyboardNoteRing = ValueRing<NoteEvent, 1024>;

static_assert(sizeof(NoteEvent) == 32, "keyboard note events are the engine's 32-byte note events");

// Every ring that the MIDI service fills for the engine's note sources: one per note-input id 0 to
// 127 and one per keyboard. Made once with the MIDI service and never resized.
struct NoteInputRings
{
    static constexpr std::int32_t idCount = 128;

    std::array<NoteInputRing, idCount> noteInputs;
    KeyboardNoteRing computerKeyboard;
    KeyboardNoteRing onscreenKeyboard;

    // The ring of a note-input id; null outside 0 to 127.
    NoteInputRing* noteInput(std::int32_t id) noexcept
    {
        return id >= 0 && id < idCount ? &noteInputs[static_cast<std::size_t>(id)] : nullptr;
    }
};

} // namespace engine

#pragma once

#include "base/platform/ThreadControl.h"

#include <atomic>
#include <cstdint>

namespace engine {

// A lock-free ring of 65,536 pointers between threads: any number of producers, one consumer.
// Every queue between the engine's model and audio threads is one of these.
//
// A producer claims the slot at the write index by compare-and-swap, and only while the ring
// holds fewer than `capacity` entries; it then stores its pointer. The consumer takes the slot at
// the read index once its pointer has arrived, clears it and only then advances the read index, so
// a claimed slot is always empty: no post ever overwrites a full slot. A slot that is claimed but
// not yet stored ends the consumer's take for now (take answers null) instead of making it wait,
// so the audio thread never spins on a producer.
//
// The indices run freely and are masked only to pick a slot. Items are never null.
template <typename T> class PointerRing
{
public:
    static constexpr std::uint32_t capacity = 65536;

    PointerRing() = default;
    PointerRing(const PointerRing&) = delete;
    PointerRing& operator=(const PointerRing&) = delete;

    // Any thread that must not wait (the audio thread): false when the ring is full, counted in
    // refusedCount; the item stays the caller's.
    bool tryPost(T* item) noexcept
    {
        if (claimAndStore(item))
            return true;
        refused_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }

    // A thread that may wait (the model thread): waits while the ring is full, pausing and then
    // sleeping briefly between looks, until the consumer makes room.
    void post(T* item) noexcept
    {
        for (std::uint32_t round = 0; !claimAndStore(item); ++round)
            base::platform::pauseWhileWaiting(round);
    }

    // The consumer: the oldest item, or null when the ring is empty or its oldest slot is claimed
    // but not yet stored.
    T* take() noexcept
    {
        const std::uint32_t read = read_.load(std::memory_order_relaxed);
        std::atomic<T*>& slot = slots_[read & mask];
        T* item = slot.load(std::memory_order_acquire);
        if (!item)
            return nullptr;
        slot.store(nullptr, std::memory_order_relaxed);
        // Release: a producer that sees the new read index sees the slot cleared.
        read_.store(read + 1, std::memory_order_release);
        return item;
    }

    // Whether nothing is posted; exact only on the consumer's thread while no producer runs.
    bool isEmpty() const noexcept
    {
        return read_.load(std::memory_order_acquire) == write_.load(std::memory_order_acquire);
    }
    // Whether a post would find room now. Exact for a ring's only producer: the consumer only
    // makes more room, so its next tryPost succeeds.
    bool hasRoom() const noexcept
    {
        return write_.load(std::memory_order_relaxed) - read_.load(std::memory_order_acquire) < capacity;
    }
    // Posts refused by tryPost since construction.
    std::int64_t refusedCount() const noexcept { return refused_.load(std::memory_order_relaxed); }

private:
    static constexpr std::uint32_t mask = capacity - 1;
    static_assert((capacity & mask) == 0, "the capacity is a power of two");

    bool claimAndStore(T* item) noexcept
    {
        std::uint32_t write;
        do {
            // The read index first: the write index loaded after it is never behind it. Acquire:
            // the consumer cleared every slot before the read index it published.
            const std::uint32_t read = read_.load(std::memory_order_acquire);
            write = write_.load(std::memory_order_relaxed);
            if (write - read >= capacity)
                return false;
        } while (!write_.compare_exchange_weak(write, write + 1, std::memory_order_relaxed,
                                               std::memory_order_relaxed));
        // Release: the consumer that finds the pointer sees the record behind it.
        slots_[write & mask].store(item, std::memory_order_release);
        return true;
    }

    alignas(64) std::atomic<std::uint32_t> write_{0};
    alignas(64) std::atomic<std::uint32_t> read_{0};
    std::atomic<std::int64_t> refused_{0};
    alignas(64) std::atomic<T*> slots_[capacity] = {};
};

} // namespace engine

#pragma once

#include "olvest/core/managers/Runnable.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace olvest::core {

// The queue of an event-driven thread: a fixed ring of runnable slots. Any thread claims the next
// position and stores its runnable there; one consumer (the loop) takes them in position order.
//
// Positions are free-running 32-bit counts, masked only to pick a slot. A poster checks for room,
// then claims its position with a compare-and-swap; the write position can only come back to the
// value the poster saw after 2^32 further claims, so a poster delayed between its check and its
// claim fails its claim and checks again. (Kept modulo the capacity, one turn of the ring was
// enough for the stale claim to succeed on a full ring, which then looked empty: a ring of
// accepted runnables never ran.) The consumer empties a slot before it advances the read position,
// so a position within one ring of the read position always has an empty slot.
class RunnableRing
{
public:
    // Slots: the smallest power of two not below 65535.
    static constexpr std::uint32_t capacity = 65536;

    RunnableRing();
    RunnableRing(const RunnableRing&) = delete;
    RunnableRing& operator=(const RunnableRing&) = delete;
    // Deletes the runnables still queued, unrun.
    ~RunnableRing();

    // The position the next claim asks for.
    std::uint32_t nextPosition() const noexcept { return write_.load(std::memory_order_acquire); }
    // Whether position lies less than one ring ahead of the oldest runnable not yet taken. Once
    // true it stays true: the read position only grows.
    bool hasRoom(std::uint32_t position) const noexcept
    {
        return position - read_.load(std::memory_order_acquire) < capacity;
    }
    // Claims position when it is still the next one, after hasRoom answered true for it; false
    // when another poster claimed it first.
    bool claim(std::uint32_t position) noexcept
    {
        return write_.compare_exchange_strong(position, position + 1, std::memory_order_acq_rel);
    }
    // Stores runnable at a claimed position. Never null.
    void publish(std::uint32_t position, std::unique_ptr<Runnable> runnable) noexcept;
    // The next runnable in position order, or null when nothing is claimed. Waits for a poster that
    // has claimed the position but not stored yet (it stores right after its claim). One consumer.
    std::unique_ptr<Runnable> take();

    // One round of waiting for another thread's imminent step (a store, or room in the ring): a
    // yield at first, then a short sleep, so that a preempted thread of lower priority gets to run.
    static void pause(std::uint32_t round);

private:
    using Slots = std::array<std::atomic<Runnable*>, capacity>;

    std::atomic<std::uint32_t> read_{0};
    std::atomic<std::uint32_t> write_{0};
    std::unique_ptr<Slots> slots_;
};

} // namespace olvest::core

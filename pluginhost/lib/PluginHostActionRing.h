#pragma once

#include "pluginhost/lib/PluginHostAction.h"

#include "base/core/SmartPtr.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace pluginhost {

// The lock-free ring through which any thread hands actions to a host thread: many producers, one
// consumer. A producer claims an entry by compare-and-swap on the write index, then stores the
// pointer; the consumer claims an entry by compare-and-swap on the read index and waits for that
// store. A non-null entry holds one reference to its action.
//
// Invariant: the entries from read to write (exclusive) are claimed; the entry before read is
// never claimed, so a full ring holds capacity - 1 actions and a push onto it is refused, never
// written over. Each producer's actions come out in its order. Index operations are sequentially
// consistent (a producer's claim must see the consumer's latest release of an entry).
class PluginHostActionRing
{
public:
    static constexpr std::uint32_t capacity = 16384;
    static_assert((capacity & (capacity - 1)) == 0, "the indices wrap with a mask");

    PluginHostActionRing();
    PluginHostActionRing(const PluginHostActionRing&) = delete;
    PluginHostActionRing& operator=(const PluginHostActionRing&) = delete;
    // Releases the actions still waiting without running them.
    ~PluginHostActionRing();

    // Queues the action with a reference of its own; false, counted, when the ring is full. Any
    // thread; neither locks nor allocates.
    bool push(const base::core::SmartPtr<PluginHostAction>& action) noexcept;
    // Takes the next action, or null when none waits. The consumer's thread only.
    base::core::SmartPtr<PluginHostAction> pop() noexcept;
    // Runs every waiting action (and those pushed meanwhile) in ring order. The consumer's thread.
    void drain();

    bool empty() const noexcept { return read_.load() == write_.load(); }
    std::uint64_t refusedCount() const noexcept { return refused_.load(std::memory_order_relaxed); }

private:
    static constexpr std::uint32_t mask = capacity - 1;

    std::unique_ptr<std::atomic<PluginHostAction*>[]> entries_;
    alignas(64) std::atomic<std::uint32_t> read_{0};
    alignas(64) std::atomic<std::uint32_t> write_{0};
    std::atomic<std::uint64_t> refused_{0};
};

} // namespace pluginhost

/*
 * Moves actions from many threads to one by claiming ring entries through two atomic indices. push
 * claims an entry, takes a reference and then publishes the pointer; pop claims the oldest entry,
 * waits for that pointer and passes the reference to its caller. drain runs what pop yields, while
 * the destructor only releases it.
 */
#include "pluginhost/lib/PluginHostActionRing.h"

#include "base/platform/ThreadControl.h"

namespace pluginhost {

using base::core::SmartPtr;

PluginHostActionRing::PluginHostActionRing() : entries_(new std::atomic<PluginHostAction*>[capacity])
{
    for (std::uint32_t i = 0; i < capacity; ++i)
        entries_[i].store(nullptr, std::memory_order_relaxed);
}

PluginHostActionRing::~PluginHostActionRing()
{
    for (std::uint32_t i = 0; i < capacity; ++i)
        if (PluginHostAction* action = entries_[i].exchange(nullptr)) [[maybe_unused]]
            auto released = SmartPtr<PluginHostAction>::adopt(action);
}

bool PluginHostActionRing::push(const SmartPtr<PluginHostAction>& action) noexcept
{
    std::uint32_t claimed = write_.load();
    for (;;) {
        const std::uint32_t next = (claimed + 1) & mask;
        // With read at 0 and write at 16383, next wraps to 0 and the push is refused.
        if (next == read_.load()) {
            refused_.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        if (write_.compare_exchange_weak(claimed, next))
            break;
    }
    // The reference must exist before the pointer is visible, since pop adopts it and may release
    // it at once.
    action->addReference();
    // The consumer may already wait for this store: release pairs with its acquiring load.
    entries_[claimed].store(action.get(), std::memory_order_release);
    return true;
}

SmartPtr<PluginHostAction> PluginHostActionRing::pop() noexcept
{
    std::uint32_t claimed = read_.load();
    for (;;) {
        if (claimed == write_.load())
            return nullptr;
        if (read_.compare_exchange_weak(claimed, (claimed + 1) & mask))
            break;
    }
    // A producer advances the write index before it stores the pointer.
    PluginHostAction* action = nullptr;
    for (std::uint32_t round = 0; (action = entries_[claimed].load(std::memory_order_acquire)) == nullptr;
         ++round)
        base::platform::pauseWhileWaiting(round);
    // Cleared before a later pop moves read on and lets a producer claim this entry again; a stale
    // pointer would pass for a new one.
    entries_[claimed].store(nullptr, std::memory_order_relaxed);
    return SmartPtr<PluginHostAction>::adopt(action);
}

void PluginHostActionRing::drain()
{
    while (SmartPtr<PluginHostAction> action = pop())
        action->run();
}

} // namespace pluginhost

/*
 * Publishes one shared executor and lends it to one caller at a time: acquire claims a flag that
 * release clears, so each successful acquire needs one release.
 */
#include "engine/core/graph/ComponentExecutor.h"

#include <atomic>

namespace kvl::core {

namespace {

std::atomic<ComponentExecutor*> installed{nullptr};
std::atomic<bool> running{false};

} // namespace

void ComponentExecutor::install(ComponentExecutor* executor) noexcept
{
    installed.store(executor, std::memory_order_release);
}

ComponentExecutor* ComponentExecutor::acquire() noexcept
{
    ComponentExecutor* executor = installed.load(std::memory_order_acquire);
    // Null is tested first, so that the flag is not claimed when there is no executor.
    if (!executor || running.exchange(true, std::memory_order_acquire))
        return nullptr;
    return executor;
}

void ComponentExecutor::release() noexcept
{
    running.store(false, std::memory_order_release);
}

} // namespace kvl::core

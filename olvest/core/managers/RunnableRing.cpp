/*
 * Passes runnables from any number of posting threads to one consuming thread through atomics,
 * without a mutex. A poster claims a position before it publishes, so take can meet a claimed slot
 * that is still null and waits there. While queued, a runnable is a raw pointer owned by its slot;
 * take or the destructor takes it out.
 */
#include "olvest/core/managers/RunnableRing.h"

#include <chrono>
#include <thread>

namespace olvest::core {

namespace {

// Works because capacity is a power of two: with 65536 slots, positions 1 and 65537 both pick slot
// 1.
constexpr std::uint32_t slotMask = RunnableRing::capacity - 1;

} // namespace

RunnableRing::RunnableRing() : slots_(std::make_unique<Slots>()) {}

RunnableRing::~RunnableRing()
{
    for (auto& slot : *slots_)
        delete slot.exchange(nullptr, std::memory_order_acquire);
}

void RunnableRing::publish(std::uint32_t position, std::unique_ptr<Runnable> runnable) noexcept
{
    (*slots_)[position & slotMask].store(runnable.release(), std::memory_order_release);
}

std::unique_ptr<Runnable> RunnableRing::take()
{
    const std::uint32_t position = read_.load(std::memory_order_relaxed);
    // Equal positions mean an empty ring, as a full one keeps them 65536 apart.
    if (position == write_.load(std::memory_order_acquire))
        return nullptr;
    std::atomic<Runnable*>& slot = (*slots_)[position & slotMask];
    Runnable* runnable = nullptr;
    for (std::uint32_t round = 0; !(runnable = slot.exchange(nullptr, std::memory_order_acquire)); ++round)
        pause(round);
    // Only now may a poster claim the position one ring ahead, which uses this slot.
    read_.store(position + 1, std::memory_order_release);
    return std::unique_ptr<Runnable>(runnable);
}

void RunnableRing::pause(std::uint32_t round)
{
    if (round < 64)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::microseconds(50));
}

} // namespace olvest::core

/*
 * Chains commands and swaps through their own next pointers and owns both until destruction;
 * commands keep posting order, while each swap is marked for the pass before or after them.
 */
#include "engine/mirror/EngineCommandBatch.h"

#include <utility>

namespace kvl::mirror {

static_assert(sizeof(EngineCommandBatch) <= 32, "a batch header fills one block of the 32-byte pool");

EngineCommandBatch::~EngineCommandBatch()
{
    // exchange reads next before delete frees the command that holds it.
    for (EngineCommand* command = first_; command;)
        delete std::exchange(command, command->next);
    for (PreparedSwap* swap = swaps_; swap;)
        delete std::exchange(swap, swap->next);
}

void EngineCommandBatch::append(EngineCommand* command) noexcept
{
    // The new tail must end the chain; in an empty batch it becomes first_ as well.
    command->next = nullptr;
    (last_ ? last_->next : first_) = command;
    last_ = command;
    ++size_;
}

void EngineCommandBatch::addSwap(std::unique_ptr<PreparedSwap> swap, bool afterCommands) noexcept
{
    swap->afterCommands = afterCommands;
    swap->next = swaps_;
    swaps_ = swap.release();
}

void EngineCommandBatch::swapBefore(std::unique_ptr<PreparedSwap> swap) noexcept
{
    addSwap(std::move(swap), false);
}

void EngineCommandBatch::swapAfter(std::unique_ptr<PreparedSwap> swap) noexcept
{
    addSwap(std::move(swap), true);
}

void EngineCommandBatch::applySwaps(bool afterCommands) const noexcept
{
    // Nothing is unlinked, so both passes walk the same chain and the destructor still finds every
    // swap.
    for (PreparedSwap* swap = swaps_; swap; swap = swap->next) {
        if (swap->afterCommands == afterCommands)
            swap->swapIn();
    }
}

} // namespace kvl::mirror

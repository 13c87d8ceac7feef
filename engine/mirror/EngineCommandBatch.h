#pragma once

#include "engine/mirror/EngineCommand.h"
#include "engine/mirror/PreparedSwap.h"

#include "engine/core/memory/BlockPoolAllocated.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kvl::mirror {

// The commands of one change transaction, in posting order: filled on the model thread, applied
// as a whole on the audio thread, then deleted on the model thread. The header comes from the
// 32-byte block pool and the commands from the 64-byte one, and they are chained through the
// commands themselves, so a batch needs no heap while the pools have room.
//
// With the commands go the swaps the model thread prepared for them: room for the lists the
// commands grow (swapped in before the commands) and the run orders of the modules they change
// (after). What the swaps take out goes back with the batch.
class EngineCommandBatch : public engine::BlockPoolAllocated
{
public:
    EngineCommandBatch() noexcept = default;
    EngineCommandBatch(const EngineCommandBatch&) = delete;
    EngineCommandBatch& operator=(const EngineCommandBatch&) = delete;
    // Deletes every command (and with it its arguments) and every swap.
    ~EngineCommandBatch();

    // Takes the command over and appends it.
    void append(EngineCommand* command) noexcept;
    // Takes the swap over: applied before the commands, or after them. The swaps of one batch
    // touch different nodes, so their order among themselves does not matter.
    void swapBefore(std::unique_ptr<PreparedSwap> swap) noexcept;
    void swapAfter(std::unique_ptr<PreparedSwap> swap) noexcept;
    // Audio thread: the swaps of one side.
    void applySwaps(bool afterCommands) const noexcept;

    const EngineCommand* first() const noexcept { return first_; }
    std::int32_t size() const noexcept { return size_; }

private:
    void addSwap(std::unique_ptr<PreparedSwap> swap, bool afterCommands) noexcept;

    EngineCommand* first_ = nullptr;
    EngineCommand* last_ = nullptr;
    std::int32_t size_ = 0;
    PreparedSwap* swaps_ = nullptr; // latest first
};

} // namespace kvl::mirror

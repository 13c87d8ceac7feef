#pragma once

#include "engine/core/runtime/EngineCommand.h"

#include "engine/core/memory/BlockPoolAllocated.h"

#include <cstddef>
#include <cstdint>

namespace kvl::core {

// The commands of one change transaction, in posting order: filled on the model thread, applied
// as a whole on the audio thread, then deleted on the model thread. The header comes from the
// 32-byte block pool and the commands from the 64-byte one, and they are chained through the
// commands themselves, so a batch needs no heap while the pools have room.
class EngineCommandBatch : public engine::BlockPoolAllocated
{
public:
    EngineCommandBatch() noexcept = default;
    EngineCommandBatch(const EngineCommandBatch&) = delete;
    EngineCommandBatch& operator=(const EngineCommandBatch&) = delete;
    // Deletes every command (and with it its arguments).
    ~EngineCommandBatch();

    // Takes the command over and appends it.
    void append(EngineCommand* command) noexcept;

    const EngineCommand* first() const noexcept { return first_; }
    std::int32_t size() const noexcept { return size_; }

private:
    EngineCommand* first_ = nullptr;
    EngineCommand* last_ = nullptr;
    std::int32_t size_ = 0;
};

} // namespace kvl::core

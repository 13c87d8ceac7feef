#pragma once

#include "engine/core/memory/EngineBlockPool.h"

#include <cstddef>

namespace engine {

// Base of the small records that threads of the engine hand to each other: `new` takes them from
// the block pool of their size (the heap above 256 bytes or when the pool is exhausted), `delete`
// gives them back. No data, so it adds nothing to the record.
struct BlockPoolAllocated
{
    static void* operator new(std::size_t size) { return blockAlloc(size); }
    static void operator delete(void* block, std::size_t size) noexcept { blockPoolFree(size, block); }
};

} // namespace engine

#pragma once

#include "engine/core/memory/EngineBlockPool.h"

#include <cstddef>

namespace engine {

// Base of the small records that threads of the engine hand to each other: `new` takes them from
// the block pool of their size in the pools bound to the making thread (BlockPools::current; the
// heap above 256 bytes, when the pool is exhausted or when no pools are bound), `delete` gives them
// back to the pool they came from, on whichever thread. No data, so it adds nothing to the record.
struct BlockPoolAllocated
{
    static void* operator new(std::size_t size) { return blockAlloc(size); }
    static void operator delete(void* block) noexcept { blockFree(block); }
    // `new (pools) T(...)`: from the given engine's pools whatever the thread has bound (null: as
    // the plain form). The matching delete only runs when the constructor throws.
    static void* operator new(std::size_t size, BlockPools* pools)
    {
        return pools ? pools->allocate(size) : blockAlloc(size);
    }
    static void operator delete(void* block, BlockPools*) noexcept { blockFree(block); }
};

} // namespace engine

#include "base/core/SmallBlockCache.h"

namespace base::core::small_block {

#if TENVOL_SMALL_BLOCK_CACHE

constinit thread_local Lists lists{};

namespace {

// Empties the thread's lists when the thread ends; from then on its releases go to the global heap.
struct Drainer
{
    ~Drainer()
    {
        lists.room = 0;
        for (std::size_t i = 0; i < classCount; ++i) {
            for (FreeBlock* block = lists.heads[i]; block;) {
                FreeBlock* next = block->next;
                ::operator delete(block, (i + 1) * step);
                block = next;
            }
            lists.heads[i] = nullptr;
        }
    }
};

constinit thread_local bool registered = false;

} // namespace

void* allocateFromHeap(std::size_t size)
{
    // A block of a class has the class's largest size, whatever size it was asked for.
    if (size - 1 < smallBlockLimit)
        size = ((size - 1) / step + 1) * step;
    return ::operator new(size);
}

void releaseToHeap(void* block, std::size_t size) noexcept
{
    if (!block)
        return;
    if (size - 1 >= smallBlockLimit) {
        ::operator delete(block, size);
        return;
    }
    const std::size_t bytes = ((size - 1) / step + 1) * step;
    if (!registered) {
        // The thread's first release: the lists get their emptying at thread exit, and room.
        registered = true;
        static thread_local Drainer drainer;
        lists.room = smallBlockCacheBytes;
        releaseSmallBlock(block, size);
        return;
    }
    // The lists are full, or already emptied at thread exit.
    ::operator delete(block, bytes);
}

#endif

} // namespace base::core::small_block

#pragma once

#include <cstddef>
#include <limits>
#include <new>

// Under AddressSanitizer every block comes from the global heap, so that it sees every use after
// release.
#if defined(__SANITIZE_ADDRESS__)
#define TENVOL_SMALL_BLOCK_CACHE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TENVOL_SMALL_BLOCK_CACHE 0
#endif
#endif
#ifndef TENVOL_SMALL_BLOCK_CACHE
#define TENVOL_SMALL_BLOCK_CACHE 1
#endif

namespace base::core {

// Heap blocks of up to smallBlockLimit bytes for objects made and released in great numbers (the
// framework's model objects, the records behind Strings). Each thread keeps released blocks on
// free lists by size (in steps of 16 bytes) and hands them out again before asking the global
// heap, up to smallBlockCacheBytes per thread; the rest, and every block released after the
// thread's lists are gone, goes back to the global heap. A block may be released on any thread,
// whichever made it, and is aligned as ::operator new aligns. Larger sizes go to the global heap.
inline constexpr std::size_t smallBlockLimit = 1024;
inline constexpr std::size_t smallBlockCacheBytes = std::size_t{32} << 20;
// allocateSmallBlock(size) and releaseSmallBlock(block, size), size being the size given to
// allocateSmallBlock, follow.

#if TENVOL_SMALL_BLOCK_CACHE

namespace small_block {

inline constexpr std::size_t step = 16;
inline constexpr std::size_t classCount = smallBlockLimit / step;

struct FreeBlock
{
    FreeBlock* next;
};

// One thread's lists. room is what they may still take in bytes: 0 until the thread's first
// release has registered the lists' emptying at thread exit, and again once they are emptied, so
// that one comparison sends a release that the lists may not take to the slow path. Trivially
// destructible, so that it stays usable until the very end of the thread.
struct Lists
{
    FreeBlock* heads[classCount];
    std::size_t room;
};

extern constinit thread_local Lists lists;

// The slow paths: the global heap, and the first release on a thread.
void* allocateFromHeap(std::size_t size);
void releaseToHeap(void* block, std::size_t size) noexcept;

} // namespace small_block

// Inline: a block taken from or given back to its list costs a few instructions, where each
// model object and String would otherwise call the allocator.
inline void* allocateSmallBlock(std::size_t size)
{
    using namespace small_block;
    if (size - 1 < smallBlockLimit) {
        const std::size_t index = (size - 1) / step;
        if (FreeBlock* block = lists.heads[index]) {
            lists.heads[index] = block->next;
            lists.room += (index + 1) * step;
            return block;
        }
    }
    return allocateFromHeap(size);
}

inline void releaseSmallBlock(void* block, std::size_t size) noexcept
{
    using namespace small_block;
    const std::size_t index = (size - 1) / step;
    const std::size_t bytes = (index + 1) * step;
    if (block && size - 1 < smallBlockLimit && lists.room >= bytes) {
        auto* free = static_cast<FreeBlock*>(block);
        free->next = lists.heads[index];
        lists.heads[index] = free;
        lists.room -= bytes;
        return;
    }
    releaseToHeap(block, size);
}

#else

inline void* allocateSmallBlock(std::size_t size)
{
    return ::operator new(size);
}

inline void releaseSmallBlock(void* block, std::size_t size) noexcept
{
    ::operator delete(block, size);
}

#endif

// A standard allocator over the blocks above, for the containers that objects made in great
// numbers carry: an object's item list grows through blocks of 8 to 1024 bytes, which the thread's
// lists then hand to the next object's list. Larger arrays go to the global heap.
template <class T> class SmallBlockAllocator
{
public:
    static_assert(alignof(T) <= alignof(std::max_align_t));
    using value_type = T;

    SmallBlockAllocator() noexcept = default;
    template <class U> SmallBlockAllocator(const SmallBlockAllocator<U>&) noexcept {}

    T* allocate(std::size_t count)
    {
        if (count > std::numeric_limits<std::size_t>::max() / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T*>(allocateSmallBlock(count * sizeof(T)));
    }
    void deallocate(T* block, std::size_t count) noexcept { releaseSmallBlock(block, count * sizeof(T)); }

    friend bool operator==(const SmallBlockAllocator&, const SmallBlockAllocator&) noexcept { return true; }
};

} // namespace base::core

#include "base/core/SmallBlockCache.h"

#include <cstdint>
#include <new>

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

#if TENVOL_SMALL_BLOCK_CACHE

namespace {

constexpr std::size_t step = 16;
constexpr std::size_t classCount = smallBlockLimit / step;

struct FreeBlock
{
    FreeBlock* next;
};

// Trivially destructible, so that it is usable until the very end of the thread; Drainer empties
// it when the thread ends and from then on releases go to the global heap.
struct Lists
{
    FreeBlock* heads[classCount];
    std::size_t cachedBytes;
};

enum class State : std::uint8_t { unused, active, drained };

constinit thread_local Lists lists{};
constinit thread_local State state = State::unused;

struct Drainer
{
    Drainer() noexcept { state = State::active; }
    ~Drainer()
    {
        state = State::drained;
        for (std::size_t i = 0; i < classCount; ++i) {
            for (FreeBlock* block = lists.heads[i]; block;) {
                FreeBlock* next = block->next;
                ::operator delete(block, (i + 1) * step);
                block = next;
            }
            lists.heads[i] = nullptr;
        }
        lists.cachedBytes = 0;
    }
};

thread_local Drainer drainer;

// The class of a size, 0 for 1 to 16 bytes; blocks of a class all have its largest size.
std::size_t classOf(std::size_t size) noexcept
{
    return (size - 1) / step;
}

} // namespace

void* allocateSmallBlock(std::size_t size)
{
    if (size == 0 || size > smallBlockLimit)
        return ::operator new(size);
    const std::size_t index = classOf(size);
    if (FreeBlock* block = lists.heads[index]) {
        lists.heads[index] = block->next;
        lists.cachedBytes -= (index + 1) * step;
        return block;
    }
    return ::operator new((index + 1) * step);
}

void releaseSmallBlock(void* block, std::size_t size) noexcept
{
    if (!block)
        return;
    if (size == 0 || size > smallBlockLimit) {
        ::operator delete(block, size);
        return;
    }
    const std::size_t index = classOf(size);
    const std::size_t bytes = (index + 1) * step;
    if (state == State::unused) {
        // The first release on this thread: the lists get their drainer (thread exit registration).
        static_cast<void>(&drainer);
    }
    if (state != State::active || lists.cachedBytes + bytes > smallBlockCacheBytes) {
        ::operator delete(block, bytes);
        return;
    }
    auto* free = static_cast<FreeBlock*>(block);
    free->next = lists.heads[index];
    lists.heads[index] = free;
    lists.cachedBytes += bytes;
}

#else

void* allocateSmallBlock(std::size_t size)
{
    return ::operator new(size);
}

void releaseSmallBlock(void* block, std::size_t size) noexcept
{
    ::operator delete(block, size);
}

#endif

} // namespace base::core

#include "engine/core/memory/EngineBlockPool.h"

#include <array>
#include <bit>
#include <cstring>
#include <new>

namespace engine {

namespace {

constexpr std::align_val_t blockAlignment{64};

void* heapBlock(std::size_t bytes)
{
    return ::operator new(bytes);
}

} // namespace

EngineBlockPool::EngineBlockPool(std::int64_t blockSize, std::int32_t capacity)
    : capacity_(capacity), blockSize_(blockSize)
{
    blocks_ = static_cast<std::byte*>(::operator new(
        static_cast<std::size_t>(blockSize) * static_cast<std::size_t>(capacity), blockAlignment));
    bitmap_ = new std::atomic<std::uint32_t>[static_cast<std::size_t>(capacity / 32)]();
}

EngineBlockPool::~EngineBlockPool()
{
    delete[] bitmap_;
    ::operator delete(blocks_, blockAlignment);
}

std::int32_t EngineBlockPool::claimBit() noexcept
{
    const std::int32_t words = capacity_ / 32;
    const std::int32_t start = startWord_.load(std::memory_order_relaxed);
    for (std::int32_t i = 0; i < words; ++i) {
        std::int32_t w = start + i;
        if (w >= words)
            w -= words;
        std::uint32_t word = bitmap_[w].load(std::memory_order_relaxed);
        while (word != ~std::uint32_t{0}) {
            const int bit = std::countr_one(word);
            // Acquire: the block's previous holder released it with a release clear.
            if (bitmap_[w].compare_exchange_weak(word, word | (std::uint32_t{1} << bit),
                                                 std::memory_order_acquire, std::memory_order_relaxed)) {
                if (w != start)
                    startWord_.store(w, std::memory_order_relaxed);
                return w * 32 + bit;
            }
        }
    }
    return -1;
}

void* EngineBlockPool::allocate()
{
    if (void* block = tryAllocate())
        return block;
    return heapBlock(static_cast<std::size_t>(blockSize_));
}

void* EngineBlockPool::tryAllocate() noexcept
{
    std::int32_t used = used_.load(std::memory_order_relaxed);
    do {
        if (used >= capacity_)
            return nullptr;
    } while (!used_.compare_exchange_weak(used, used + 1, std::memory_order_relaxed));

    const std::int32_t index = claimBit();
    if (index >= 0)
        return blocks_ + static_cast<std::int64_t>(index) * blockSize_;
    // Every free bit is held by threads between their reservation and their search.
    used_.fetch_sub(1, std::memory_order_relaxed);
    return nullptr;
}

bool EngineBlockPool::owns(const void* block) const noexcept
{
    const auto address = reinterpret_cast<std::uintptr_t>(block);
    const auto begin = reinterpret_cast<std::uintptr_t>(blocks_);
    return address >= begin && address - begin < static_cast<std::uintptr_t>(blockSize_) * capacity_;
}

void EngineBlockPool::release(void* block) noexcept
{
    if (!owns(block)) {
        ::operator delete(block);
        return;
    }
    const auto index = static_cast<std::int32_t>((static_cast<std::byte*>(block) - blocks_) / blockSize_);
    const std::uint32_t mask = std::uint32_t{1} << (index % 32);
    // Release: the next holder sees everything written to the block before this point.
    const std::uint32_t before = bitmap_[index / 32].fetch_and(~mask, std::memory_order_release);
    if (before & mask)
        used_.fetch_sub(1, std::memory_order_relaxed);
}

namespace {

struct PoolSize
{
    std::int64_t blockSize;
    std::int32_t capacity;
};

constexpr std::array<PoolSize, 6> poolSizes{{
    {8, 16384},
    {16, 16384},
    {32, 16384},
    {64, 16384},
    {128, 16384},
    {256, 1024},
}};

// Built on first use (thread-safe static initialisation) and never destroyed, so that blocks freed
// by other static destructors still find their pool.
EngineBlockPool* pools()
{
    static EngineBlockPool* const table = [] {
        auto* created = static_cast<EngineBlockPool*>(::operator new (
            sizeof(EngineBlockPool) * poolSizes.size(), std::align_val_t{alignof(EngineBlockPool)}));
        for (std::size_t i = 0; i < poolSizes.size(); ++i)
            new (created + i) EngineBlockPool(poolSizes[i].blockSize, poolSizes[i].capacity);
        return created;
    }();
    return table;
}

} // namespace

void initBlockPools()
{
    pools();
}

EngineBlockPool* blockPoolForSize(std::size_t bytes)
{
    if (bytes > 256)
        return nullptr;
    // 1..8 -> 0, 9..16 -> 1, 17..32 -> 2, ... 129..256 -> 5.
    const int row = bytes <= 8 ? 0 : std::bit_width(bytes - 1) - 3;
    return pools() + row;
}

void blockPoolFree(std::size_t bytes, void* block) noexcept
{
    if (!block)
        return;
    if (EngineBlockPool* pool = blockPoolForSize(bytes))
        pool->release(block);
    else
        ::operator delete(block);
}

void* blockAlloc(std::size_t bytes)
{
    if (EngineBlockPool* pool = blockPoolForSize(bytes))
        return pool->allocate();
    return heapBlock(bytes);
}

} // namespace engine

#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace engine {

// A lock-free pool of fixed-size blocks in one contiguous array, with one bit per block in a
// bitmap of 32-bit words (bit set = block in use). The model, audio, worker and stream threads take
// the small records they hand to each other from here, so that none of them needs the heap while
// the pool has room. `used` bounds how many blocks are out; the bitmap decides which.
//
// Any thread may allocate and release at any time. When every block is out, allocate falls back to
// the heap; release gives such a block back to the heap (it lies outside the array).
class alignas(64) EngineBlockPool
{
public:
    // capacity is a positive multiple of 32; blockSize a positive number of bytes. The blocks are
    // 64-byte aligned as a whole, so a block of 16 bytes or more is 16-byte aligned.
    EngineBlockPool(std::int64_t blockSize, std::int32_t capacity);
    ~EngineBlockPool();
    EngineBlockPool(const EngineBlockPool&) = delete;
    EngineBlockPool& operator=(const EngineBlockPool&) = delete;

    // A block of blockSize() bytes: the first free block from the word where the previous search
    // succeeded; a heap block when all capacity() blocks are out (or, briefly, when concurrent
    // reservations hold the free ones). Throws std::bad_alloc only when the heap fails too.
    void* allocate();
    // A block of the array, or null when every block is out: never the heap, so a thread that
    // must not allocate can use the pool.
    void* tryAllocate() noexcept;

    // Whether the block lies inside this pool's array (blocks <= block < blocks + capacity × size).
    bool owns(const void* block) const noexcept;

    // Gives a block of this pool back: clears its bit and its place in the count. A block outside
    // the array goes to the heap. Releasing a block that is not out changes nothing.
    void release(void* block) noexcept;

    std::int64_t blockSize() const noexcept { return blockSize_; }
    std::int32_t capacity() const noexcept { return capacity_; }
    // Blocks of the array handed out and not yet released.
    std::int32_t used() const noexcept { return used_.load(std::memory_order_relaxed); }

private:
    // Claims the first clear bit of the bitmap, starting at startWord_; the block index or -1.
    std::int32_t claimBit() noexcept;

    std::atomic<std::int32_t> used_{0};
    std::int32_t capacity_;
    std::int64_t blockSize_;
    std::byte* blocks_;
    std::atomic<std::uint32_t>* bitmap_;
    std::atomic<std::int32_t> startWord_{0};
};

// The process's six pools of 8, 16, 32, 64, 128 and 256 bytes (16384 blocks each; 1024 of 256
// bytes). They are created on first use and live until the process ends; the engine's start-up
// calls initBlockPools so that no thread pays for their creation later.
void initBlockPools();

// The pool of the smallest block size that holds `bytes` (0 counts as 1); null above 256 bytes.
EngineBlockPool* blockPoolForSize(std::size_t bytes);

// A block of the pool's size (EngineBlockPool::allocate).
inline void* blockPoolAlloc(EngineBlockPool& pool)
{
    return pool.allocate();
}

// Releases a block of `bytes` bytes (the size it was allocated with): back to the pool for that
// size when it lies inside that pool's array, otherwise to the heap. A null block does nothing.
void blockPoolFree(std::size_t bytes, void* block) noexcept;

// What every caller does for a record of `bytes` bytes: the pool for the size, else the heap.
// Release it with blockPoolFree(bytes, block).
void* blockAlloc(std::size_t bytes);

} // namespace engine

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
// the heap; release keeps such a block (it lies outside the array) for the next fallback.
class alignas(64) EngineBlockPool
{
public:
    // capacity is a positive multiple of 32; blockSize at least 8 bytes. The blocks are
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

    // Gives a block of this pool back: clears its bit and its place in the count. Releasing a block
    // of the array that is not out changes nothing. A block outside the array (a heap fallback) is
    // kept on a lock-free list, never freed here, so that the thread releasing it (the audio thread,
    // say) never calls the heap: the next heap fallback takes it again and frees the rest, and the
    // pool's destructor frees what is left.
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
    // Released heap fallback blocks, chained through their first bytes.
    std::atomic<void*> spare_{nullptr};
};

// The size pools of one engine: five pools whose blocks hold records of up to 16, 32, 64, 128 and
// 256 bytes (16384 blocks each; 1024 of 256 bytes). Each block starts with a 16-byte header naming
// the pool it came from, so that whichever thread frees it gives it back to that pool without a
// lookup, and the record behind the header keeps the 16-byte alignment of `new`.
//
// The engine's services make one set per engine; the threads that run the engine (its model thread,
// its device's and render's slices, its workers) bind it with a Binding, and the records they make
// with blockAlloc (BlockPoolAllocated) come from it. A thread with no set bound takes them from the
// heap. The set must outlive every block taken from it.
class BlockPools
{
public:
    static constexpr std::size_t headerBytes = 16;
    static constexpr std::size_t largestRecord = 256;
    static constexpr std::size_t poolCount = 5;

    BlockPools();
    ~BlockPools();
    BlockPools(const BlockPools&) = delete;
    BlockPools& operator=(const BlockPools&) = delete;

    // A record of `bytes` bytes from the pool of the smallest size that holds it (the pool's heap
    // fallback when it is exhausted); above largestRecord, a heap block. Throws std::bad_alloc
    // only when the heap fails.
    void* allocate(std::size_t bytes);

    // The pool that serves records of `bytes` bytes (0 counts as 1); null above largestRecord.
    EngineBlockPool* poolForSize(std::size_t bytes) noexcept;
    // The pool a record came from; null for a record of the heap outside any pool.
    static EngineBlockPool* poolOf(const void* record) noexcept;

    // Makes `pools` the calling thread's set (null: none) until the Binding ends, then restores
    // the one bound before. Bindings nest.
    class Binding
    {
    public:
        explicit Binding(BlockPools* pools) noexcept;
        ~Binding();
        Binding(const Binding&) = delete;
        Binding& operator=(const Binding&) = delete;

    private:
        BlockPools* previous_;
    };

    // Makes `pools` the calling thread's set until another is bound (a thread that serves one
    // engine for its whole life: the program's model thread).
    static void bindToThisThread(BlockPools* pools) noexcept;
    // The calling thread's set; null when none is bound.
    static BlockPools* current() noexcept;

private:
    EngineBlockPool* pools_;
};

// A record of `bytes` bytes from the calling thread's pools (BlockPools::current), else the heap.
// Release it with blockFree.
void* blockAlloc(std::size_t bytes);

// Gives a record of blockAlloc back to the pool named in its header (that pool keeps a heap
// fallback block for the model thread to free), or a heap record to the heap. Any thread; a null
// record does nothing.
void blockFree(void* record) noexcept;

} // namespace engine

/*
 * Serves small records from fixed-size pools, with the heap behind them. BlockPools picks a pool
 * by size and writes it into a header before the record, and blockFree reads that header, so a
 * record finds its way home from any thread. Inside a pool, used_ is raised before a bit is
 * claimed and lowered after the bit is cleared, so it never falls below the number of set bits.
 * Which set blockAlloc uses depends on the thread-local boundPools; ProgramBlockPoolAllocated uses
 * one set for the whole process.
 */
#include "engine/core/memory/EngineBlockPool.h"

#include <array>
#include <bit>
#include <cstring>
#include <new>

namespace engine {

namespace {

constexpr std::align_val_t blockAlignment{64};

// Uses the plain form of new, so these blocks must go back through plain delete, unlike the pool's
// array, which needs its alignment passed again.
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
    // The trailing parentheses zero the words, which marks every block free.
    bitmap_ = new std::atomic<std::uint32_t>[static_cast<std::size_t>(capacity / 32)]();
}

EngineBlockPool::~EngineBlockPool()
{
    for (void* block = spare_.exchange(nullptr, std::memory_order_acquire); block;) {
        // The link lies in the block itself, so it is read before the block is freed.
        void* next = *static_cast<void**>(block);
        ::operator delete(block);
        block = next;
    }
    delete[] bitmap_;
    ::operator delete(blocks_, blockAlignment);
}

std::int32_t EngineBlockPool::claimBit() noexcept
{
    const std::int32_t words = capacity_ / 32;
    // Only a hint: a stale value lengthens the search but cannot make it wrong. With 512 words and
    // a start of 510, the fourth step wraps to word 1.
    const std::int32_t start = startWord_.load(std::memory_order_relaxed);
    for (std::int32_t i = 0; i < words; ++i) {
        std::int32_t w = start + i;
        if (w >= words)
            w -= words;
        std::uint32_t word = bitmap_[w].load(std::memory_order_relaxed);
        // A failed exchange reloads word, so the loop looks again for a clear bit and leaves once
        // the word is full. A word ending in 0111 yields bit 3.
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
    // Taking the whole list at once (never one block off its top) leaves no room for ABA. The
    // first spare serves this request; the others go back to the heap here, off the audio thread
    // as far as the callers go (the threads that must not allocate use tryAllocate).
    if (void* spare = spare_.exchange(nullptr, std::memory_order_acquire)) {
        // The chain is followed before the spare is handed out, because its new holder will
        // overwrite the link.
        for (void* block = *static_cast<void**>(spare); block;) {
            void* next = *static_cast<void**>(block);
            ::operator delete(block);
            block = next;
        }
        return spare;
    }
    return heapBlock(static_cast<std::size_t>(blockSize_));
}

void* EngineBlockPool::tryAllocate() noexcept
{
    // Reserving a place in the count first lets a full pool answer without scanning the bitmap.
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
    // Compared as integers, since the block may belong to another allocation. Testing against
    // begin first keeps the subtraction from wrapping.
    const auto address = reinterpret_cast<std::uintptr_t>(block);
    const auto begin = reinterpret_cast<std::uintptr_t>(blocks_);
    return address >= begin && address - begin < static_cast<std::uintptr_t>(blockSize_) * capacity_;
}

void EngineBlockPool::release(void* block) noexcept
{
    if (!owns(block)) {
        if (!block)
            return;
        // The link overwrites the block's first bytes, the header included for a record. It is
        // written again on each retry, as a failed exchange has put the new head in top.
        void* top = spare_.load(std::memory_order_relaxed);
        do
            *static_cast<void**>(block) = top;
        while (
            !spare_.compare_exchange_weak(top, block, std::memory_order_release, std::memory_order_relaxed));
        return;
    }
    const auto index = static_cast<std::int32_t>((static_cast<std::byte*>(block) - blocks_) / blockSize_);
    // Block 70 is bit 6 of word 2.
    const std::uint32_t mask = std::uint32_t{1} << (index % 32);
    // Release: the next holder sees everything written to the block before this point.
    const std::uint32_t before = bitmap_[index / 32].fetch_and(~mask, std::memory_order_release);
    // Only the call that found the bit set lowers the count. Lowering it before clearing the bit
    // could let another thread reserve a place with no free bit to claim.
    if (before & mask)
        used_.fetch_sub(1, std::memory_order_relaxed);
}

namespace {

struct PoolSize
{
    std::size_t recordBytes;
    std::int32_t capacity;
};

// poolForSize computes the row from the size, so the doubling from 16 and the order of rows must
// stay in step with it.
constexpr std::array<PoolSize, BlockPools::poolCount> poolSizes{{
    {16, 16384},
    {32, 16384},
    {64, 16384},
    {128, 16384},
    {256, 1024},
}};

// The header before each record: its pool, null for a record of the heap.
struct alignas(16) RecordHeader
{
    EngineBlockPool* pool;
};
static_assert(sizeof(RecordHeader) == BlockPools::headerBytes);

// Valid only for pointers that recordIn returned; for others it would read unrelated memory as a
// header.
RecordHeader* headerOf(const void* record) noexcept
{
    return reinterpret_cast<RecordHeader*>(const_cast<std::byte*>(static_cast<const std::byte*>(record)) -
                                           BlockPools::headerBytes);
}

void* recordIn(void* block, EngineBlockPool* pool) noexcept
{
    new (block) RecordHeader{pool};
    return static_cast<std::byte*>(block) + BlockPools::headerBytes;
}

void* heapRecord(std::size_t bytes)
{
    return recordIn(heapBlock(BlockPools::headerBytes + bytes), nullptr);
}

// Not owned, and separate for each thread, which starts with none.
thread_local BlockPools* boundPools = nullptr;

} // namespace

BlockPools::BlockPools()
{
    // Blocks of header plus record: multiples of 16 bytes, so every record stays 16-byte aligned.
    pools_ = static_cast<EngineBlockPool*>(
        ::operator new (sizeof(EngineBlockPool) * poolCount, std::align_val_t{alignof(EngineBlockPool)}));
    // Built in place because each pool takes its own sizes and cannot be copied; the destructor
    // therefore ends them one by one before freeing the storage.
    for (std::size_t i = 0; i < poolCount; ++i)
        new (pools_ + i) EngineBlockPool(static_cast<std::int64_t>(headerBytes + poolSizes[i].recordBytes),
                                         poolSizes[i].capacity);
}

BlockPools::~BlockPools()
{
    for (std::size_t i = poolCount; i-- > 0;)
        pools_[i].~EngineBlockPool();
    ::operator delete (pools_, std::align_val_t{alignof(EngineBlockPool)});
}

// For 100 bytes, bit_width(99) is 7, giving row 3, the 128-byte pool. Small sizes are handled
// apart, as 0 - 1 would wrap.
EngineBlockPool* BlockPools::poolForSize(std::size_t bytes) noexcept
{
    if (bytes > largestRecord)
        return nullptr;
    // 0..16 -> 0, 17..32 -> 1, 33..64 -> 2, 65..128 -> 3, 129..256 -> 4.
    const int row = bytes <= 16 ? 0 : std::bit_width(bytes - 1) - 4;
    return pools_ + row;
}

// The header names the pool even when that pool had to fall back to the heap, so such a block
// returns to its spare list and not straight to the heap.
void* BlockPools::allocate(std::size_t bytes)
{
    if (EngineBlockPool* pool = poolForSize(bytes))
        return recordIn(pool->allocate(), pool);
    return heapRecord(bytes);
}

EngineBlockPool* BlockPools::poolOf(const void* record) noexcept
{
    return headerOf(record)->pool;
}

// Has to end on the thread that made it, and nested ones in reverse order, or the wrong set is
// restored.
BlockPools::Binding::Binding(BlockPools* pools) noexcept : previous_(boundPools)
{
    boundPools = pools;
}

BlockPools::Binding::~Binding()
{
    boundPools = previous_;
}

// Saves nothing: if called inside a Binding, the end of that Binding replaces this set.
void BlockPools::bindToThisThread(BlockPools* pools) noexcept
{
    boundPools = pools;
}

BlockPools* BlockPools::current() noexcept
{
    return boundPools;
}

void* blockAlloc(std::size_t bytes)
{
    if (BlockPools* pools = boundPools)
        return pools->allocate(bytes);
    return heapRecord(bytes);
}

void blockFree(void* record) noexcept
{
    if (!record)
        return;
    // The allocation starts at the header, so that address, not the record's, goes to the pool or
    // the heap.
    RecordHeader* header = headerOf(record);
    if (EngineBlockPool* pool = header->pool)
        pool->release(header);
    else
        ::operator delete(header);
}

} // namespace engine

#include "engine/core/memory/ProgramBlockPoolAllocated.h"

namespace engine {

namespace {

// Built on first use and never destroyed, so that records freed by static destructors still find
// their pools.
BlockPools& programBlockPools()
{
    static BlockPools* const pools = new BlockPools;
    return *pools;
}

} // namespace

// Ignores the set bound to the thread; the header still lets the common blockFree return the
// record.
void* ProgramBlockPoolAllocated::operator new(std::size_t size)
{
    return programBlockPools().allocate(size);
}

void ProgramBlockPoolAllocated::operator delete(void* block) noexcept
{
    blockFree(block);
}

// Forces the first-use construction now, so that no later allocation has to pay for it.
void ProgramBlockPoolAllocated::makePools()
{
    programBlockPools();
}

} // namespace engine

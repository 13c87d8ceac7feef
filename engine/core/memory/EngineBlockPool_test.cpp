#include "engine/core/memory/EngineBlockPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace engine {
namespace {

TEST(BlockPoolsTest, SizesMapToTheSmallestPoolThatHoldsThemAndRecordsGoBackThere)
{
    struct Case
    {
        std::size_t bytes;
        std::int64_t recordBytes; // 0 = no pool
        std::int32_t capacity;
    };
    const Case cases[] = {
        {0, 16, 16384},   {1, 16, 16384},  {16, 16, 16384},  {17, 32, 16384},   {32, 32, 16384},
        {33, 64, 16384},  {64, 64, 16384}, {65, 128, 16384}, {128, 128, 16384}, {129, 256, 1024},
        {256, 256, 1024}, {257, 0, 0},     {1 << 20, 0, 0},
    };
    BlockPools pools;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EngineBlockPool* pool = pools.poolForSize(c.bytes);
        void* record = pools.allocate(c.bytes);
        // Every record keeps the alignment of `new`, heap or pool.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(record) % 16, 0u);
        std::memset(record, 0xA5, c.bytes);
        if (c.recordBytes == 0) {
            EXPECT_EQ(pool, nullptr);
            EXPECT_EQ(BlockPools::poolOf(record), nullptr);
            blockFree(record); // the sanitizer build checks that this is the heap's own free
            continue;
        }
        ASSERT_NE(pool, nullptr);
        EXPECT_EQ(pool->blockSize(), c.recordBytes + std::int64_t{BlockPools::headerBytes});
        EXPECT_EQ(pool->capacity(), c.capacity);
        EXPECT_TRUE(pool->owns(record));
        EXPECT_EQ(BlockPools::poolOf(record), pool);
        EXPECT_EQ(pool->used(), 1);
        blockFree(record);
        EXPECT_EQ(pool->used(), 0);
    }
    blockFree(nullptr);
}

TEST(BlockPoolsTest, ARecordComesFromTheThreadsBoundPoolsAndGoesBackToThemFromAnyThread)
{
    BlockPools first;
    BlockPools second;
    void* unbound = blockAlloc(40); // no pools bound: the heap
    EXPECT_EQ(BlockPools::poolOf(unbound), nullptr);
    void* fromFirst = nullptr;
    void* fromSecond = nullptr;
    {
        BlockPools::Binding outer(&first);
        fromFirst = blockAlloc(40);
        {
            BlockPools::Binding inner(&second);
            EXPECT_EQ(BlockPools::current(), &second);
            fromSecond = blockAlloc(40);
        }
        EXPECT_EQ(BlockPools::current(), &first);
    }
    EXPECT_EQ(BlockPools::current(), nullptr);
    EXPECT_EQ(BlockPools::poolOf(fromFirst), first.poolForSize(40));
    EXPECT_EQ(BlockPools::poolOf(fromSecond), second.poolForSize(40));

    // Freed on a thread with nothing bound (or other pools), each goes back to its own pool.
    std::thread([&] {
        BlockPools::Binding other(&second);
        blockFree(fromFirst);
    }).join();
    std::thread([&] { blockFree(fromSecond); }).join();
    EXPECT_EQ(first.poolForSize(40)->used(), 0);
    EXPECT_EQ(second.poolForSize(40)->used(), 0);
    blockFree(unbound);
}

TEST(EngineBlockPoolTest, AnExhaustedPoolFallsBackToTheHeapAndTakesFreedBlocksAgain)
{
    EngineBlockPool pool(24, 64);
    std::vector<void*> blocks;
    std::set<void*> distinct;
    for (int i = 0; i < 64; ++i) {
        blocks.push_back(pool.allocate());
        EXPECT_TRUE(pool.owns(blocks.back()));
        distinct.insert(blocks.back());
    }
    EXPECT_EQ(distinct.size(), 64u);
    EXPECT_EQ(pool.used(), 64);

    void* overflow = pool.allocate();
    EXPECT_FALSE(pool.owns(overflow));
    EXPECT_EQ(pool.used(), 64);
    pool.release(overflow); // kept for the next fallback; the count is untouched
    EXPECT_EQ(pool.used(), 64);

    // A freed block in the first word is found again although the last search ended in the second.
    pool.release(blocks[5]);
    EXPECT_EQ(pool.used(), 63);
    EXPECT_EQ(pool.allocate(), blocks[5]);

    // Releasing a block twice gives its place back once.
    pool.release(blocks[7]);
    pool.release(blocks[7]);
    EXPECT_EQ(pool.used(), 63);
    for (void* block : blocks)
        pool.release(block);
    EXPECT_EQ(pool.used(), 0);
}

TEST(EngineBlockPoolTest, AReleasedHeapFallbackBlockIsNeverFreedByTheReleasingThread)
{
    EngineBlockPool pool(32, 32);
    std::vector<void*> blocks;
    for (int i = 0; i < 32; ++i)
        blocks.push_back(pool.allocate());
    void* overflow[2] = {pool.allocate(), pool.allocate()};
    EXPECT_FALSE(pool.owns(overflow[0]));
    // As on the audio thread: the heap blocks are kept, not freed. The next fallback takes one of
    // them again (and frees the other): a block that had been freed could not come back, as the
    // address sanitizer holds freed memory back from the heap.
    pool.release(overflow[0]);
    pool.release(overflow[1]);
    EXPECT_EQ(pool.used(), 32);
    void* again = pool.allocate();
    EXPECT_TRUE(again == overflow[0] || again == overflow[1]);
    pool.release(again);
    for (void* block : blocks)
        pool.release(block);
    EXPECT_EQ(pool.used(), 0);
    // The pool's destructor frees the heap block still kept (the leak checker would see it).
}

} // namespace
} // namespace engine

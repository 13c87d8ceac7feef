#include "engine/core/memory/EngineBlockPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

namespace engine {
namespace {

TEST(EngineBlockPoolTest, SizesMapToTheSmallestBlockThatHoldsThem)
{
    struct Case
    {
        std::size_t bytes;
        std::int64_t blockSize; // 0 = no pool
        std::int32_t capacity;
    };
    const Case cases[] = {
        {0, 8, 16384},    {1, 8, 16384},    {8, 8, 16384},   {9, 16, 16384},   {16, 16, 16384},
        {24, 32, 16384},  {33, 64, 16384},  {64, 64, 16384}, {65, 128, 16384}, {128, 128, 16384},
        {129, 256, 1024}, {256, 256, 1024}, {257, 0, 0},     {300, 0, 0},      {1 << 20, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EngineBlockPool* pool = blockPoolForSize(c.bytes);
        if (c.blockSize == 0) {
            EXPECT_EQ(pool, nullptr);
            continue;
        }
        ASSERT_NE(pool, nullptr);
        EXPECT_EQ(pool->blockSize(), c.blockSize);
        EXPECT_EQ(pool->capacity(), c.capacity);

        // A block of the size comes from that pool, aligned as its size allows, and goes back.
        void* block = blockAlloc(c.bytes);
        EXPECT_TRUE(pool->owns(block));
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % std::min<std::int64_t>(c.blockSize, 16), 0u);
        std::memset(block, 0xA5, static_cast<std::size_t>(c.blockSize));
        EXPECT_EQ(pool->used(), 1);
        blockPoolFree(c.bytes, block);
        EXPECT_EQ(pool->used(), 0);
    }
}

TEST(EngineBlockPoolTest, LargeRequestsUseTheHeap)
{
    void* block = blockAlloc(300);
    for (std::size_t bytes : {8u, 256u})
        EXPECT_FALSE(blockPoolForSize(bytes)->owns(block));
    std::memset(block, 0, 300);
    blockPoolFree(300, block); // the sanitizer build checks that this is the heap's own free
    blockPoolFree(64, nullptr);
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
    pool.release(overflow); // back to the heap; the count is untouched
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

TEST(EngineBlockPoolTest, TheBlockAfterTheLastOfAProcessPoolComesFromTheHeap)
{
    EngineBlockPool* pool = blockPoolForSize(8);
    std::vector<void*> blocks;
    for (int i = 0; i < pool->capacity(); ++i)
        blocks.push_back(blockAlloc(8));
    EXPECT_EQ(pool->used(), 16384);
    EXPECT_TRUE(pool->owns(blocks.front()));
    EXPECT_TRUE(pool->owns(blocks.back()));

    void* extra = blockAlloc(8);
    EXPECT_FALSE(pool->owns(extra));
    blockPoolFree(8, extra);
    EXPECT_EQ(pool->used(), 16384);
    for (void* block : blocks)
        blockPoolFree(8, block);
    EXPECT_EQ(pool->used(), 0);
}

} // namespace
} // namespace engine

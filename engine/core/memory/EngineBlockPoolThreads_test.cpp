#include "engine/core/memory/EngineBlockPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace engine {
namespace {

// Every thread stamps the blocks it holds with its own pattern and checks the pattern before it
// lets them go: a block handed to two threads at once, or reused before its release, shows up as
// a foreign stamp (and as a race under ThreadSanitizer).
void churn(EngineBlockPool& pool, std::uint8_t stamp, int rounds, std::atomic<int>& foreign,
           std::atomic<int>& fromHeap)
{
    constexpr int held = 24;
    const auto size = static_cast<std::size_t>(pool.blockSize());
    std::vector<void*> blocks;
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < held; ++i) {
            void* block = pool.allocate();
            if (!pool.owns(block))
                fromHeap.fetch_add(1, std::memory_order_relaxed);
            std::memset(block, stamp, size);
            blocks.push_back(block);
        }
        for (void* block : blocks) {
            const auto* bytes = static_cast<const std::uint8_t*>(block);
            for (std::size_t b = 0; b < size; ++b) {
                if (bytes[b] != stamp) {
                    foreign.fetch_add(1, std::memory_order_relaxed);
                    break;
                }
            }
            pool.release(block);
        }
        blocks.clear();
    }
}

TEST(EngineBlockPoolThreadsTest, ContendedBlocksAreNeverSharedAndAllComeBack)
{
    // Eight threads holding 24 blocks each compete for 96: some requests must fall back to the heap.
    EngineBlockPool pool(40, 96);
    std::atomic<int> foreign{0};
    std::atomic<int> fromHeap{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back(
            [&, t] { churn(pool, static_cast<std::uint8_t>(t + 1), 2000, foreign, fromHeap); });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(foreign.load(), 0);
    EXPECT_EQ(pool.used(), 0);
    // With every thread holding a full round at once the pool cannot serve all requests; the
    // schedule decides how often that happens, so only the bookkeeping above is exact.
    RecordProperty("heap_fallbacks", fromHeap.load());
}

TEST(EngineBlockPoolThreadsTest, OneEnginesPoolsServeMixedSizesFromManyThreads)
{
    BlockPools pools;
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            std::vector<std::pair<std::size_t, void*>> held;
            for (int round = 0; round < 3000; ++round) {
                const std::size_t bytes = 1 + static_cast<std::size_t>((round * 37 + t * 11) % 300);
                void* block = pools.allocate(bytes);
                std::memset(block, t, bytes);
                held.emplace_back(bytes, block);
                if (held.size() == 16) {
                    for (auto [size, b] : held) {
                        if (static_cast<const std::uint8_t*>(b)[size - 1] != t)
                            mismatches.fetch_add(1, std::memory_order_relaxed);
                        blockFree(b);
                    }
                    held.clear();
                }
            }
            for (auto [size, b] : held)
                blockFree(b);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
    for (std::size_t bytes : {16u, 32u, 64u, 128u, 256u})
        EXPECT_EQ(pools.poolForSize(bytes)->used(), 0) << bytes;
}

} // namespace
} // namespace engine

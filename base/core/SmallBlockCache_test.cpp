/*
 * Exercises the small block cache on one thread, through a growing vector, and with blocks that
 * change threads. The tests keep no state of their own, but they all go through the thread-local
 * lists of the thread that runs them, so a block released in one test may turn up in the next.
 * Each release passes the size its block was asked for, or one of the same class, because the size
 * alone picks the list.
 */
#include "base/core/SmallBlockCache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <thread>
#include <vector>

namespace base::core {
namespace {

bool cacheActive()
{
#if defined(__SANITIZE_ADDRESS__)
    return false;
#else
    return true;
#endif
}

TEST(SmallBlockCacheTest, BlocksAreWholeAlignedAndReusedWithinTheirSizeClass)
{
    // Size 0 wraps in size - 1 to the largest std::size_t, so it goes to the global heap as 1025
    // and 100000 do. Sizes 1 and 16 fall in class 0, 17 in class 1, 300 in class 18 (304 bytes)
    // and 1024 in the last, 63.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{16}, std::size_t{17},
                             std::size_t{300}, smallBlockLimit, smallBlockLimit + 1, std::size_t{100000}}) {
        void* block = allocateSmallBlock(size);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u) << size;
        std::memset(block, 0xa5, size);
        releaseSmallBlock(block, size);
    }
    if (!cacheActive())
        GTEST_SKIP() << "every block comes from the global heap under AddressSanitizer";
    // 17 and 32 bytes share a class: a released block of one serves the other, whole.
    void* first = allocateSmallBlock(17);
    // A list hands out the block released last, so no other request of this class may come between
    // this release and the next allocation.
    releaseSmallBlock(first, 17);
    void* second = allocateSmallBlock(32);
    EXPECT_EQ(second, first);
    std::memset(second, 0x5a, 32);
    void* third = allocateSmallBlock(32);
    EXPECT_NE(third, second);
    releaseSmallBlock(second, 32);
    releaseSmallBlock(third, 32);
}

// An item list grows through the size classes and past the cached sizes, keeping its items.
TEST(SmallBlockCacheTest, AllocatorServesGrowingLists)
{
    // Arrays of up to 128 items (1024 bytes) come from the size classes; 1000 items need 8000
    // bytes and so reach the global heap.
    std::vector<std::int64_t, SmallBlockAllocator<std::int64_t>> values;
    for (std::int64_t i = 0; i < 1000; ++i)
        values.push_back(i * 3);
    for (std::int64_t i = 0; i < 1000; ++i)
        ASSERT_EQ(values[static_cast<std::size_t>(i)], i * 3);
    auto copy = values;
    values.clear();
    values.shrink_to_fit();
    EXPECT_EQ(copy.size(), 1000u);
    EXPECT_EQ(copy.back(), 2997);
    SmallBlockAllocator<std::int64_t> allocator;
    // The count is above max / 8, the most items of 8 bytes, so allocate throws before its
    // multiplication can overflow.
    EXPECT_THROW(static_cast<void>(allocator.allocate(std::numeric_limits<std::size_t>::max() / 4)),
                 std::bad_array_new_length);
}

// Blocks made on one thread and released on others, which hand them out again and end with full
// lists (drained at thread exit): ThreadSanitizer and LeakSanitizer watch this one.
TEST(SmallBlockCacheTest, BlocksTravelBetweenThreads)
{
    constexpr int count = 2000;
    std::vector<void*> blocks(count);
    std::thread maker([&] {
        for (int i = 0; i < count; ++i) {
            blocks[i] = allocateSmallBlock(static_cast<std::size_t>(8 + i % 500));
            std::memset(blocks[i], i & 0xff, static_cast<std::size_t>(8 + i % 500));
        }
    });
    // The join makes the maker's writes visible to the releasers. The maker has released nothing,
    // so its end drains no blocks.
    maker.join();
    std::vector<std::thread> releasers;
    for (int t = 0; t < 2; ++t)
        releasers.emplace_back([&, t] {
            // Each thread takes the indexes of its own parity, so no block is released twice.
            for (int i = t; i < count; i += 2) {
                const auto size = static_cast<std::size_t>(8 + i % 500);
                // Checked before the release, which writes the list's link into the block's first
                // bytes.
                EXPECT_EQ(static_cast<unsigned char*>(blocks[i])[size - 1], i & 0xff);
                releaseSmallBlock(blocks[i], size);
            }
            std::vector<void*> again;
            for (int i = 0; i < count / 2; ++i)
                again.push_back(allocateSmallBlock(static_cast<std::size_t>(8 + i % 500)));
            for (int i = 0; i < count / 4; ++i)
                releaseSmallBlock(again[i], static_cast<std::size_t>(8 + i % 500));
            for (int i = count / 4; i < count / 2; ++i)
                releaseSmallBlock(again[i], static_cast<std::size_t>(8 + i % 500));
        });
    for (auto& thread : releasers)
        thread.join();
}

} // namespace
} // namespace base::core

#include "engine/core/runtime/PointerRing.h"
#include "engine/core/testsupport/AllocationTrap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace engine {
namespace {

using Ring = PointerRing<std::uint32_t>;

// The ring holds 512 KiB of slots: keep it off the stack.
std::unique_ptr<Ring> makeRing()
{
    return std::make_unique<Ring>();
}

TEST(PointerRingTest, AFullRingRefusesAndCountsWithoutTouchingItsItems)
{
    auto ring = makeRing();
    std::vector<std::uint32_t> items(Ring::capacity + 1);
    {
        testsupport::AllocationTrap trap;
        for (std::uint32_t i = 0; i < Ring::capacity; ++i) {
            items[i] = i;
            ASSERT_TRUE(ring->tryPost(&items[i]));
        }
        EXPECT_FALSE(ring->tryPost(&items[Ring::capacity]));
        EXPECT_FALSE(ring->tryPost(&items[Ring::capacity]));
        EXPECT_EQ(ring->refusedCount(), 2);

        // Taking one makes room for exactly one; the refused item never entered.
        EXPECT_EQ(ring->take(), &items[0]);
        EXPECT_TRUE(ring->tryPost(&items[Ring::capacity]));
        EXPECT_FALSE(ring->tryPost(&items[0]));
        EXPECT_EQ(trap.allocations(), 0) << trap.report();
    }
    for (std::uint32_t i = 1; i <= Ring::capacity; ++i)
        ASSERT_EQ(ring->take(), &items[i]) << i;
    EXPECT_EQ(ring->take(), nullptr);
    EXPECT_TRUE(ring->isEmpty());
    EXPECT_EQ(ring->refusedCount(), 3);
}

TEST(PointerRingTest, ItemsComeOutInOrderAcrossManyLapsOfTheRing)
{
    auto ring = makeRing();
    std::uint32_t items[7] = {};
    std::uint32_t next = 0;
    // 3.5 laps, in bursts that straddle the wrap.
    for (std::uint32_t round = 0; round < Ring::capacity / 2; ++round) {
        for (std::uint32_t i = 0; i < 7; ++i)
            ASSERT_TRUE(ring->tryPost(&items[(round * 7 + i) % 7]));
        for (std::uint32_t i = 0; i < 7; ++i, ++next)
            ASSERT_EQ(ring->take(), &items[next % 7]);
    }
    EXPECT_TRUE(ring->isEmpty());
}

TEST(PointerRingTest, APostIntoAFullRingWaitsForTheConsumer)
{
    auto ring = makeRing();
    std::uint32_t item = 0;
    for (std::uint32_t i = 0; i < Ring::capacity; ++i)
        ring->post(&item);
    std::atomic<bool> posted{false};
    std::thread producer([&] {
        std::uint32_t last = 1;
        ring->post(&last);
        posted = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(posted.load());
    EXPECT_EQ(ring->take(), &item);
    producer.join();
    EXPECT_TRUE(posted.load());
    for (std::uint32_t i = 1; i < Ring::capacity; ++i)
        ASSERT_EQ(ring->take(), &item);
    ASSERT_NE(ring->take(), nullptr);
    EXPECT_EQ(ring->refusedCount(), 0);
}

// Several producers, one consumer, a million items through a ring that keeps filling up: every
// item arrives exactly once and each producer's items in its own order.
TEST(PointerRingTest, ManyProducersLoseAndDuplicateNothing)
{
    constexpr std::uint32_t producers = 4;
    constexpr std::uint32_t perProducer = 250000;
    auto ring = makeRing();
    std::vector<std::uint32_t> items(producers * perProducer);
    for (std::uint32_t i = 0; i < items.size(); ++i)
        items[i] = i;

    std::vector<std::thread> threads;
    for (std::uint32_t p = 0; p < producers; ++p) {
        threads.emplace_back([&, p] {
            for (std::uint32_t i = 0; i < perProducer; ++i) {
                std::uint32_t* item = &items[p * perProducer + i];
                // Half the producers wait, half retry refused posts themselves.
                if (p % 2 == 0)
                    ring->post(item);
                else
                    while (!ring->tryPost(item))
                        std::this_thread::yield();
            }
        });
    }
    // Start taking only once the ring has filled and refused a post.
    while (ring->refusedCount() == 0)
        std::this_thread::yield();

    std::vector<std::uint8_t> seen(items.size());
    std::vector<std::int64_t> lastOf(producers, -1);
    std::uint32_t received = 0;
    std::uint32_t duplicates = 0;
    std::uint32_t outOfOrder = 0;
    while (received < items.size()) {
        std::uint32_t* item = ring->take();
        if (!item) {
            std::this_thread::yield();
            continue;
        }
        ++received;
        const std::uint32_t value = *item;
        duplicates += seen[value]++ != 0;
        const std::uint32_t producer = value / perProducer;
        outOfOrder += value <= lastOf[producer];
        lastOf[producer] = value;
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(duplicates, 0u);
    EXPECT_EQ(outOfOrder, 0u);
    EXPECT_EQ(ring->take(), nullptr);
}

} // namespace
} // namespace engine

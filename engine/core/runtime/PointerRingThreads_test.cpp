#include "engine/core/runtime/PointerRing.h"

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

TEST(PointerRingThreadsTest, APostIntoAFullRingWaitsForTheConsumer)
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
TEST(PointerRingThreadsTest, ManyProducersLoseAndDuplicateNothing)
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

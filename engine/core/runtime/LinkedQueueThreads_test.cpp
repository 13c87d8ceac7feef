#include "engine/core/runtime/LinkedQueue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace engine {
namespace {

struct Item
{
    std::uint32_t value = 0;
    Item* queueNext = nullptr;
};

// Two producers and a consumer that pops while they push: every item arrives once, each
// producer's in its order, and an item can be pushed again once popped (the entries of a module go
// out and come back this way).
TEST(LinkedQueueThreads, ConcurrentPushesArriveOnceAndInTheirProducersOrder)
{
    constexpr std::uint32_t producers = 2;
    constexpr std::uint32_t perProducer = 200000;
    std::vector<Item> items(producers * perProducer);
    for (std::uint32_t i = 0; i < items.size(); ++i)
        items[i].value = i;
    LinkedQueue<Item> queue;
    std::vector<std::thread> threads;
    for (std::uint32_t p = 0; p < producers; ++p) {
        threads.emplace_back([&, p] {
            for (std::uint32_t i = 0; i < perProducer; ++i)
                queue.push(&items[p * perProducer + i]);
        });
    }
    std::vector<std::uint8_t> seen(items.size());
    std::vector<std::int64_t> lastOf(producers, -1);
    std::uint32_t received = 0, duplicates = 0, outOfOrder = 0;
    while (received < items.size()) {
        Item* item = queue.pop();
        if (!item) {
            std::this_thread::yield();
            continue;
        }
        ++received;
        EXPECT_EQ(item->queueNext, nullptr);
        duplicates += seen[item->value]++ != 0;
        const std::uint32_t producer = item->value / perProducer;
        outOfOrder += item->value <= lastOf[producer];
        lastOf[producer] = item->value;
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(duplicates, 0u);
    EXPECT_EQ(outOfOrder, 0u);
    EXPECT_EQ(queue.pop(), nullptr);

    // Popped items go round again, in order, mixed with pops of the items pushed before.
    queue.push(&items[0]);
    queue.push(&items[1]);
    EXPECT_EQ(queue.pop(), &items[0]);
    queue.push(&items[0]);
    EXPECT_EQ(queue.pop(), &items[1]);
    EXPECT_EQ(queue.pop(), &items[0]);
    EXPECT_EQ(queue.pop(), nullptr);
}

} // namespace
} // namespace engine

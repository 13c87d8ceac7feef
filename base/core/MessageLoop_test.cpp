#include "base/core/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using base::core::MessageLoop;

// Work runs on the loop's thread in posting order; a quit from another thread returns once the
// loop has ended, and work posted after it is dropped.
TEST(MessageLoop, RunsPostedWorkInOrderUntilQuit)
{
    MessageLoop loop;
    std::vector<int> order;
    std::thread::id ranOn;
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i)
            loop.post([&, i] {
                order.push_back(i);
                ranOn = std::this_thread::get_id();
            });
        loop.post([&] { loop.quit(); });
    });
    loop.run();
    poster.join();
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[std::size_t(i)], i);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    bool late = false;
    loop.post([&] { late = true; });
    EXPECT_FALSE(late);
}

TEST(MessageLoop, QuitOffTheLoopWaitsForTheLoopToEnd)
{
    // The loop is in the middle of a piece of work when quit comes from another thread: quit
    // returns only once that work is done and the loop has ended.
    MessageLoop loop;
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    std::thread runner([&] {
        loop.post([&] {
            started = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            finished = true;
        });
        loop.run();
    });
    while (!started)
        std::this_thread::yield();
    loop.quit();
    EXPECT_TRUE(finished.load());
    runner.join();
}

TEST(MessageLoop, QuitBeforeRunMakesRunReturnAtOnce)
{
    MessageLoop loop;
    loop.quit();
    loop.run();
    EXPECT_TRUE(loop.isQuitting());
}

} // namespace

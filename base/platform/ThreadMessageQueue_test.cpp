#include "base/core/ThreadMessageQueue.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using base::core::ThreadMessage;
using base::core::ThreadMessageQueue;
namespace messages = base::core::messages;

// Posted messages come out in order, any number of wakes as one after them, then the timer; the
// quit ends the taking.
TEST(ThreadMessageQueue, PostedInOrderThenOneWakeThenTheTimer)
{
    ThreadMessageQueue queue;
    queue.setWakeMessage(0x8008);
    queue.post({0, 0x8009, 1, 0});
    for (int i = 0; i < 3; ++i)
        queue.wake();
    queue.post({0, 0x8009, 2, 0});
    queue.startTimer(7, 1);

    std::vector<std::pair<std::uint32_t, std::uint64_t>> taken;
    ThreadMessage message;
    while (taken.size() < 4 && queue.take(message))
        taken.emplace_back(message.message, message.wParam);
    using Taken = decltype(taken);
    EXPECT_EQ(taken, (Taken{{0x8009, 1}, {0x8009, 2}, {0x8008, 0}, {messages::timer, 7}}));

    queue.wake();
    queue.postQuit();
    EXPECT_FALSE(queue.take(message));
    EXPECT_TRUE(queue.take(message)); // the wake after the quit still waits
    EXPECT_EQ(message.message, 0x8008u);
}

} // namespace

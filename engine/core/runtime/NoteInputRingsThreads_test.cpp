#include "engine/core/runtime/NoteInputRings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using engine::NoteInputRing;

TEST(NoteInputRing, RefusesAndCountsWhenFullAndNeverOverwrites)
{
    NoteInputRing ring;
    for (std::int32_t i = 0; i < 1024; ++i)
        ASSERT_TRUE(ring.tryPush(i));
    EXPECT_FALSE(ring.tryPush(-5));
    EXPECT_FALSE(ring.tryPush(-6));
    EXPECT_EQ(ring.droppedCount(), 2);

    // The oldest value is still there, and a place freed is a place to push into again.
    std::int32_t value = -1;
    ASSERT_TRUE(ring.tryPop(value));
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(ring.tryPush(1024));
    std::vector<std::int32_t> rest;
    ring.drain([&](std::int32_t v) { rest.push_back(v); });
    ASSERT_EQ(rest.size(), 1024u);
    for (std::int32_t i = 0; i < 1024; ++i)
        EXPECT_EQ(rest[std::size_t(i)], i + 1);
    EXPECT_FALSE(ring.tryPop(value));
}

// Several writers (the input callbacks of several devices and the reader) and one reader (the audio
// thread): every value pushed is read once, each writer's in its own order, and what was refused
// is exactly what is missing.
TEST(NoteInputRing, SeveralWritersOneReaderLoseNothingUncounted)
{
    NoteInputRing ring;
    constexpr std::int32_t writers = 4;
    constexpr std::int32_t perWriter = 200000;
    std::atomic<std::int32_t> running{writers};
    std::vector<std::thread> threads;
    std::vector<std::int64_t> accepted(writers, 0);
    for (std::int32_t w = 0; w < writers; ++w) {
        threads.emplace_back([&, w] {
            for (std::int32_t i = 0; i < perWriter; ++i)
                accepted[std::size_t(w)] += ring.tryPush(w << 24 | i) ? 1 : 0;
            running.fetch_sub(1);
        });
    }
    std::vector<std::int32_t> last(writers, -1);
    std::vector<std::int64_t> received(writers, 0);
    bool ordered = true;
    const auto take = [&](std::int32_t value) {
        const std::int32_t w = value >> 24;
        const std::int32_t i = value & 0xFFFFFF;
        ordered = ordered && i > last[std::size_t(w)];
        last[std::size_t(w)] = i;
        ++received[std::size_t(w)];
    };
    while (running.load() > 0)
        ring.drain(take);
    for (std::thread& thread : threads)
        thread.join();
    ring.drain(take);
    EXPECT_TRUE(ordered);
    std::int64_t refused = 0;
    for (std::int32_t w = 0; w < writers; ++w) {
        EXPECT_EQ(received[std::size_t(w)], accepted[std::size_t(w)]);
        refused += perWriter - accepted[std::size_t(w)];
    }
    EXPECT_EQ(ring.droppedCount(), refused);
}

} // namespace

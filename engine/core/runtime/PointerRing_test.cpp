/*
 * Checks the ring on a single thread, where every result is exact: no claimed slot is ever left
 * waiting for its pointer. One test fills it to the last slot and counts refusals, the other runs
 * the indices past the end of the slots several times. Both compare pointers, not the values
 * behind them.
 */
#include "engine/core/runtime/PointerRing.h"
#include "engine/core/testsupport/AllocationTrap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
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
    // One item more than the ring holds, allocated before the trap is set.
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
    // items[0] is already out, and the late item went into its slot, so 65,536 remain, ending with
    // items[65536].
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
        // 65,536 is 2 modulo 7, so in round 9,362 a burst fills slots 65534 and 65535, then 0 to
        // 4.
        for (std::uint32_t i = 0; i < 7; ++i)
            ASSERT_TRUE(ring->tryPost(&items[(round * 7 + i) % 7]));
        for (std::uint32_t i = 0; i < 7; ++i, ++next)
            ASSERT_EQ(ring->take(), &items[next % 7]);
    }
    EXPECT_TRUE(ring->isEmpty());
}

} // namespace
} // namespace engine

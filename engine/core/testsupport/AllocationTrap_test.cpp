/*
 * Checks the trap's counts, byte sums and report text against known allocations, then nesting,
 * exemption, other threads and time without a trap. The exact totals also require that a passing
 * EXPECT allocates nothing while a trap lives.
 */
#include "engine/core/testsupport/AllocationTrap.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <thread>
#include <vector>

namespace engine::testsupport {
namespace {

// Aligned more strictly than the usual default, so that new Wide picks the align_val_t overload.
struct alignas(64) Wide
{
    char bytes[64];
};

// Keeps the compiler from dropping a new-delete pair whose block nobody reads.
void* volatile sink;

// Returns its argument so that it can wrap a new inside a delete.
template <typename T> T* escape(T* block)
{
    sink = block;
    return block;
}

TEST(AllocationTrapTest, CountsEveryFormOfNewOnItsThread)
{
    AllocationTrap trap;
    EXPECT_EQ(trap.allocations(), 0);
    delete escape(new int(1));
    delete[] escape(new char[10]);
    delete escape(new Wide); // aligned form
    ::operator delete(escape(::operator new(5, std::nothrow)));
    std::vector<int> grown(100); // through the standard allocator
    EXPECT_EQ(trap.allocations(), 5) << trap.report();
    EXPECT_EQ(trap.bytes(), 4 + 10 + 64 + 5 + 400);
    EXPECT_STREQ(trap.report(), "5 allocations, 483 bytes, the last of 400 bytes");
}

TEST(AllocationTrapTest, NestsAndExemptsSetupAndIgnoresOtherThreads)
{
    AllocationTrap outer;
    auto first = std::make_unique<int>(1);
    {
        AllocationTrap inner;
        {
            AllowAllocation setup;
            auto exempt = std::make_unique<int>(2);
        }
        // Counted by both traps. first came before inner existed and exempt is hidden from both,
        // which leaves 1 for inner and 2 for outer.
        auto counted = std::make_unique<int>(3);
        EXPECT_EQ(inner.allocations(), 1);
    }
    {
        AllowAllocation setup; // the thread object itself is allocated here
        // The counters are per thread: no trap is active in here, and the allowance outside does
        // not reach in.
        std::thread other([] { delete escape(new int(4)); });
        other.join();
    }
    EXPECT_EQ(outer.allocations(), 2);
}

TEST(AllocationTrapTest, NothingIsCountedWithoutATrap)
{
    std::int64_t before;
    {
        AllocationTrap trap;
        before = trap.allocations();
    }
    delete escape(new int(5));
    AllocationTrap later;
    EXPECT_EQ(before, 0);
    EXPECT_EQ(later.allocations(), 0);
}

} // namespace
} // namespace engine::testsupport

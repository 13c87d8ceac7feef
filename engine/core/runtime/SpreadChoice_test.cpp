#include "engine/core/runtime/SpreadChoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace engine {
namespace {

// Runs `slices` slices on the choice, each way taking the time given (a parallel run's entries
// summing to the serial time), and returns the ways as a string: 's' serial, 'p' parallel.
std::string run(SpreadChoice& choice, int slices, double serialNs, double parallelNs)
{
    std::string ways;
    for (int i = 0; i < slices; ++i) {
        const bool parallel = choice.parallelNext();
        if (parallel)
            choice.record(true, parallelNs, serialNs);
        else
            choice.record(false, serialNs);
        ways += parallel ? 'p' : 's';
    }
    return ways;
}

int count(const std::string& ways, char way)
{
    return static_cast<int>(std::count(ways.begin(), ways.end(), way));
}

TEST(SpreadChoiceTest, MeasuresBothWaysThenKeepsTheFaster)
{
    struct Case
    {
        const char* name;
        double serialNs, parallelNs;
        char kept;
    };
    const Case cases[] = {
        {"small order: the hand-over costs more than the work", 8'000, 28'000, 's'},
        {"heavy order: the workers earn their hand-over", 400'000, 120'000, 'p'},
        {"within the hysteresis: serial, which costs the workers nothing", 100'000, 95'000, 's'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpreadChoice choice;
        EXPECT_EQ(run(choice, 2, c.serialNs, c.parallelNs), "sp");
        const int slices = 4 * SpreadChoice::firstProbeInterval;
        const std::string ways = run(choice, slices, c.serialNs, c.parallelNs);
        EXPECT_EQ(choice.prefersParallel(), c.kept == 'p');
        if (c.kept == 's') {
            // Probes after 256 slices, then after 512 (each lost probe doubles the interval).
            EXPECT_EQ(count(ways, 'p'), 2);
            EXPECT_EQ(ways[SpreadChoice::firstProbeInterval - 1], 'p');
            EXPECT_EQ(ways[3 * SpreadChoice::firstProbeInterval - 1], 'p');
        } else {
            // A parallel run reports its entries' work, which keeps the serial time current: no
            // serial run in a slice that needs the workers.
            EXPECT_EQ(count(ways, 's'), 0);
        }
    }
}

// The first serial slice of a new order runs cold (first touches, lazily filled caches) and can
// take many times its usual time; the parallel runs' work sums bring the serial time back down and
// the choice turns to serial.
TEST(SpreadChoiceTest, AColdFirstSliceDoesNotLockTheChoice)
{
    SpreadChoice choice;
    choice.record(choice.parallelNext(), 600'000);
    ASSERT_EQ(run(choice, 1, 8'000, 60'000), "p");
    EXPECT_TRUE(choice.prefersParallel());
    run(choice, 32, 8'000, 60'000);
    EXPECT_FALSE(choice.prefersParallel());
    EXPECT_LT(choice.serialNs(), 10'000);
}

// One slice that the system preempted (serial, 50 times its usual time) does not turn the choice.
TEST(SpreadChoiceTest, OnePreemptedSliceDoesNotTurnTheChoice)
{
    SpreadChoice choice;
    run(choice, 10, 8'000, 12'000);
    ASSERT_FALSE(choice.prefersParallel());
    run(choice, 1, 400'000, 12'000);
    EXPECT_FALSE(choice.prefersParallel());
    EXPECT_EQ(run(choice, 10, 8'000, 12'000), "ssssssssss");
}

// The machine's load changes: a probe notices it and the choice turns.
TEST(SpreadChoiceTest, AProbeTurnsTheChoiceWhenTheOtherWayBecomesFaster)
{
    SpreadChoice choice;
    run(choice, 10, 8'000, 28'000);
    ASSERT_FALSE(choice.prefersParallel());
    // The order's work grows: serial now takes 400 us, parallel 120 us. Once the serial mean has
    // passed the parallel one, the choice turns; it settles on parallel.
    const std::string ways = run(choice, SpreadChoice::firstProbeInterval, 400'000, 120'000);
    EXPECT_TRUE(choice.prefersParallel());
    EXPECT_EQ(ways.back(), 'p');

    // And back: the work shrinks again; the parallel runs' work sums show it and serial wins.
    const std::string back = run(choice, SpreadChoice::firstProbeInterval / 2, 8'000, 28'000);
    EXPECT_FALSE(choice.prefersParallel());
    EXPECT_EQ(back.back(), 's');
}

// Lost probes space out up to the last interval; a turn of the choice starts them afresh.
TEST(SpreadChoiceTest, LostProbesSpaceOutUpToTheLastInterval)
{
    SpreadChoice choice;
    run(choice, 2, 8'000, 28'000);
    const std::string ways = run(choice, 4 * SpreadChoice::lastProbeInterval, 8'000, 28'000);
    std::vector<int> gaps;
    int last = -1;
    for (int i = 0; i < int(ways.size()); ++i) {
        if (ways[std::size_t(i)] == 'p') {
            gaps.push_back(i - last);
            last = i;
        }
    }
    EXPECT_EQ(gaps, (std::vector<int>{256, 512, 1024, 2048, 4096, 8192, 8192, 8192}));
}

TEST(SpreadChoiceTest, ResetForgetsBothTimes)
{
    SpreadChoice choice;
    run(choice, 10, 400'000, 120'000);
    ASSERT_TRUE(choice.prefersParallel());
    choice.reset();
    EXPECT_EQ(choice.serialNs(), -1);
    EXPECT_EQ(choice.parallelNs(), -1);
    EXPECT_EQ(run(choice, 2, 8'000, 28'000), "sp");
    EXPECT_FALSE(choice.prefersParallel());
}

} // namespace
} // namespace engine

#include "engine/core/runtime/SpreadChoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace engine {
namespace {

// Runs `slices` slices on the choice, each way taking the time given (a parallel run's entries
// summing to the serial time unless `workNs` says otherwise), and returns the ways as a string:
// 's' serial, 'p' parallel.
std::string run(SpreadChoice& choice, int slices, double serialNs, double parallelNs, double workNs = -1)
{
    std::string ways;
    for (int i = 0; i < slices; ++i) {
        const bool parallel = choice.parallelNext();
        if (parallel)
            choice.record(true, parallelNs, workNs >= 0 ? workNs : serialNs);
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

// The machine gets loaded: the workers' time slices go to other processes, so a parallel run takes
// 700 us where a serial one takes 400 us, and the preempted entries' wall times sum to 800 us, more
// than the parallel run. The work sum alone would keep the order parallel; a serial probe finds the
// faster way, and the order stays serial.
TEST(SpreadChoiceTest, ASerialProbeCorrectsAWorkSumThatPreemptionInflated)
{
    SpreadChoice choice;
    run(choice, 10, 400'000, 150'000);
    ASSERT_TRUE(choice.prefersParallel());

    // The serial probe comes one interval after the parallel time has risen close to the work sum.
    const std::string loaded = run(choice, 2 * SpreadChoice::firstProbeInterval, 400'000, 700'000, 800'000);
    const auto probe = loaded.find('s');
    ASSERT_LT(probe, loaded.size());
    EXPECT_GE(probe, std::size_t(SpreadChoice::firstProbeInterval - 1));
    EXPECT_EQ(loaded.find('p', probe), std::string::npos);
    EXPECT_FALSE(choice.prefersParallel());
    EXPECT_EQ(choice.serialNs(), 400'000);
    // Its parallel probes lose from then on.
    const std::string after = run(choice, 4 * SpreadChoice::firstProbeInterval, 400'000, 700'000, 800'000);
    EXPECT_FALSE(choice.prefersParallel());
    EXPECT_GE(count(after, 'p'), 1);
    EXPECT_LE(count(after, 'p'), 3);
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

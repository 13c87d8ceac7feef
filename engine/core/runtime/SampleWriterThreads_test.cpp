/*
 * Runs real writer threads with jobs that only count themselves, then compares the count once the
 * thread has ended. One test stops and joins explicitly, the other leaves both to the destructor.
 */
#include "engine/core/runtime/SampleWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace engine {
namespace {

struct CountingJob final : SampleWriterJob
{
    explicit CountingJob(std::atomic<int>& count) : count(count) {}
    void run() override { ++count; }
    std::atomic<int>& count;
};

// The stop marker ends the thread after every job posted before it, from any thread; a second
// stop adds nothing.
TEST(SampleWriterThreads, StopMarkerEndsTheThreadAfterTheJobsBeforeIt)
{
    // Declared before the writer, so it outlives the jobs that refer to it.
    std::atomic<int> done{0};
    SampleWriter writer;
    writer.start();
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t)
        posters.emplace_back([&] {
            for (int i = 0; i < 250; ++i)
                writer.post(std::make_unique<CountingJob>(done));
        });
    for (std::thread& poster : posters)
        poster.join();
    // The posters are joined first, so all 4 * 250 jobs stand before the marker.
    writer.stop();
    writer.stop();
    writer.join();
    EXPECT_TRUE(writer.hasEnded());
    EXPECT_EQ(done.load(), 1000);
}

TEST(SampleWriterThreads, DestroyingAStartedWriterStopsIt)
{
    std::atomic<int> done{0};
    {
        SampleWriter writer;
        writer.start();
        writer.post(std::make_unique<CountingJob>(done));
    }
    // The destructor's marker went in behind the job, so the job ran first.
    EXPECT_EQ(done.load(), 1);
}

} // namespace
} // namespace engine

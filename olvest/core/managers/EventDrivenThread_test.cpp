#include "olvest/core/managers/EventDrivenThread.h"
#include "olvest/core/testing/FunctionAction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace olvest::core {
namespace {

using Clock = std::chrono::steady_clock;
using test::FunctionRunnable;

std::unique_ptr<Runnable> runnable(std::function<void()> body)
{
    return std::make_unique<FunctionRunnable>(std::move(body));
}

// Records the time of every tick.
class TickingThread : public EventDrivenThread
{
public:
    using EventDrivenThread::EventDrivenThread;

    void tick() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ticks.push_back(Clock::now());
    }
    std::vector<Clock::time_point> tickTimes()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return ticks;
    }

    std::mutex mutex;
    std::vector<Clock::time_point> ticks;
};

// A gate a runnable can wait at until the test opens it.
class Gate
{
public:
    void open()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        condition_.notify_all();
    }
    void wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        condition_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    bool open_ = false;
};

// The tick period is checked where the loop runs at full speed. ThreadSanitizer instruments every
// access of the posted runnables and the ring, which delays a tick behind a drain by milliseconds;
// there the test keeps its ordering and loss checks only.
#if defined(__SANITIZE_THREAD__)
constexpr bool tickPeriodIsMeasurable = false;
#else
constexpr bool tickPeriodIsMeasurable = true;
#endif

double medianMillis(const std::vector<Clock::time_point>& times)
{
    std::vector<double> intervals;
    for (std::size_t i = 1; i < times.size(); ++i)
        intervals.push_back(std::chrono::duration<double, std::milli>(times[i] - times[i - 1]).count());
    std::sort(intervals.begin(), intervals.end());
    return intervals[intervals.size() / 2];
}

TEST(EventDrivenThread, RunsPostedRunnablesInOrderAndQuitsAfterThem)
{
    for (double period : {0.0, 0.015}) {
        SCOPED_TRACE(period);
        EventDrivenThread thread("test", 3);
        thread.setTickPeriod(period);
        thread.start();
        std::vector<int> order; // touched on the loop only, read after the join
        for (int i = 0; i < 100; ++i)
            thread.post(runnable([&order, i] { order.push_back(i); }));
        thread.quit();
        ASSERT_EQ(order.size(), 100u);
        EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
        EXPECT_TRUE(thread.isQuitting());
        thread.quit(); // again: nothing posted, returns at once
    }
}

TEST(EventDrivenThread, WithoutPeriodSleepsUntilPostedAndNeverTicks)
{
    TickingThread thread("test", 3);
    thread.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    std::atomic<bool> ran{false};
    thread.post(runnable([&ran] { ran = true; }));
    thread.quit();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(thread.tickTimes().empty());
}

TEST(EventDrivenThread, TicksEveryPeriodWithOrWithoutPosts)
{
    for (bool posting : {false, true}) {
        SCOPED_TRACE(posting);
        TickingThread thread("test", 3);
        thread.setTickPeriod(0.015);
        thread.start();
        // At least 400 ms, and on until 15 ticks have come: a loaded machine may hold the thread
        // back for a while, which delays ticks but must not lose the period.
        const auto start = Clock::now();
        const auto limit = start + std::chrono::seconds(60);
        while (Clock::now() < limit &&
               (Clock::now() < start + std::chrono::milliseconds(400) || thread.tickTimes().size() < 15)) {
            if (posting)
                thread.post(runnable([] {}));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        thread.quit();
        std::vector<Clock::time_point> ticks = thread.tickTimes();
        ASSERT_GE(ticks.size(), 15u);
        if (tickPeriodIsMeasurable) {
            // Wake-up latency on a loaded machine lengthens each interval by a few ms; a period
            // restarted by every post, or doubled, still falls outside.
            const double median = medianMillis(ticks);
            EXPECT_GE(median, 13.0);
            EXPECT_LE(median, 22.0);
        }
    }
}

TEST(EventDrivenThread, ManyPostersAtOnceLoseNothingAndKeepTheTick)
{
    // Each poster at a pace the loop keeps up with: a drain runs until the ring is empty, so a
    // flood faster than the loop would hold the tick back, as a long runnable does.
    constexpr int posters = 8;
    constexpr int postsEach = 2000;
    TickingThread thread("test", 3);
    thread.setTickPeriod(0.015);
    thread.start();
    // Per poster, the last sequence number run; each poster's runnables run in its order.
    std::vector<int> last(posters, -1);
    std::atomic<int> outOfOrder{0};
    std::atomic<int> total{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < posters; ++p) {
        threads.emplace_back([&, p] {
            for (int i = 0; i < postsEach; ++i) {
                thread.post(runnable([&, p, i] {
                    if (last[p] != i - 1)
                        ++outOfOrder;
                    last[p] = i;
                    ++total;
                }));
                if (i % 8 == 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        });
    }
    for (auto& t : threads)
        t.join();
    thread.quit();
    EXPECT_EQ(total.load(), posters * postsEach);
    EXPECT_EQ(outOfOrder.load(), 0);
    std::vector<Clock::time_point> ticks = thread.tickTimes();
    ASSERT_GE(ticks.size(), 5u);
    if (tickPeriodIsMeasurable) {
        const double median = medianMillis(ticks);
        EXPECT_GE(median, 13.0);
        EXPECT_LE(median, 22.0);
    }
}

TEST(EventDrivenThread, PostingIntoAFullRingWaitsForRoom)
{
    EventDrivenThread thread("test", 3);
    thread.start();
    Gate gate;
    thread.post(runnable([&gate] { gate.wait(); }));
    std::atomic<int> ran{0};
    std::atomic<bool> postsDone{false};
    constexpr int posts = EventDrivenThread::capacity + 1000;
    std::thread poster([&] {
        for (int i = 0; i < posts; ++i)
            thread.post(runnable([&ran] { ++ran; }));
        postsDone = true;
    });
    // The ring fills up while the loop is held: the poster must wait, not overwrite.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(postsDone.load());
    EXPECT_EQ(ran.load(), 0);
    gate.open();
    poster.join();
    thread.quit();
    EXPECT_EQ(ran.load(), posts);
}

TEST(EventDrivenThread, PostingIntoAFullRingFromTheLoopIsRefused)
{
    EventDrivenThread thread("test", 3);
    thread.start();
    std::atomic<int> ran{0};
    int accepted = 0;
    bool refused = false;
    Gate done;
    thread.post(runnable([&] {
        try {
            for (;;) {
                thread.post(runnable([&ran] { ++ran; }));
                ++accepted;
            }
        } catch (const ActionQueueFullException&) {
            refused = true;
        }
        done.open();
    }));
    done.wait(); // nothing else may sit in the ring meanwhile
    thread.quit();
    EXPECT_TRUE(refused);
    EXPECT_EQ(accepted, static_cast<int>(EventDrivenThread::capacity));
    EXPECT_EQ(ran.load(), accepted);
}

TEST(EventDrivenThread, QuitFromTheLoopLetsTheCurrentDrainFinish)
{
    EventDrivenThread thread("test", 3);
    Gate gate;
    std::vector<int> order;
    // Queued before the start, so that all of them are in the first drain.
    thread.post(runnable([&] { order.push_back(1); }));
    thread.post(runnable([&] {
        thread.quit();
        order.push_back(2);
    }));
    thread.post(runnable([&] {
        order.push_back(3);
        // Posted during the drain: runs in the same drain.
        thread.post(runnable([&] { order.push_back(4); }));
    }));
    thread.start();
    thread.quit();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST(EventDrivenThread, AnExceptionIsReportedAndTheLoopGoesOn)
{
    EventDrivenThread thread("test", 3);
    thread.start();
    bool after = false;
    testing::internal::CaptureStderr();
    thread.post(runnable([] { throw base::core::IOException("disk on fire"); }));
    thread.post(runnable([&after] { after = true; }));
    thread.quit();
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(after);
    EXPECT_NE(errors.find("EventDrivenThread crashed: disk on fire"), std::string::npos) << errors;
}

TEST(EventDrivenThread, DestroyingDeletesWhatWasNeverRun)
{
    // Under the leak checker: runnables of a thread that never ran are freed, not run.
    bool ran = false;
    {
        EventDrivenThread thread("test", 3);
        thread.post(runnable([&ran] { ran = true; }));
    }
    EXPECT_FALSE(ran);
}

} // namespace
} // namespace olvest::core

/*
 * Checks that a plug-in host runs the actions given to it exactly once, in the order each producer
 * posted them, and on its own thread. The threaded tests create the host on a second thread, which
 * publishes its address through an atomic pointer and enters the message loop. The main thread
 * then posts or starts producers, waits on a counter raised by the actions, and only then quits
 * and joins. The ring is also filled and drained alone on one thread, so that a refusal is certain
 * to happen.
 */
#include "pluginhost/lib/testsupport/FakePluginInstance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace pluginhost;
using namespace pluginhost::testing;
using base::core::SmartPtr;

namespace {

// Notes each run in a table of its producer; runs on the host thread only.
class SequencedAction final : public PluginHostAction
{
public:
    SequencedAction(std::vector<std::int32_t>& lastSeen, std::int32_t producer, std::int32_t sequence,
                    std::atomic<std::int64_t>& runs, std::atomic<bool>& outOfOrder)
        : lastSeen_(lastSeen), producer_(producer), sequence_(sequence), runs_(runs), outOfOrder_(outOfOrder)
    {
    }
    void run() override
    {
        // Slots start at -1, so sequence 0 is the first one accepted. With last at 4 only 5
        // passes: a repeated 4 or a skipped-to 6 sets the flag.
        std::int32_t& last = lastSeen_[std::size_t(producer_)];
        if (sequence_ != last + 1)
            outOfOrder_ = true;
        last = sequence_;
        runs_.fetch_add(1, std::memory_order_relaxed);
    }

private:
    // A plain vector without a lock: run is called on one thread, and the test reads the slots
    // only after joining it.
    std::vector<std::int32_t>& lastSeen_;
    std::int32_t producer_;
    std::int32_t sequence_;
    std::atomic<std::int64_t>& runs_;
    std::atomic<bool>& outOfOrder_;
};

TEST(PluginHostThreads, EightProducersAMillionActionsEachRunOnceInProducerOrder)
{
    constexpr std::int32_t producers = 8;
    constexpr std::int32_t perProducer = 125000;
    std::vector<std::int32_t> lastSeen(producers, -1);
    std::atomic<std::int64_t> runs{0};
    std::atomic<bool> outOfOrder{false};

    std::atomic<PluginHost*> published{nullptr};
    std::thread hostThread([&] {
        auto host = SmartPtr<PluginHost>::fromNew(new PluginHost(44100, 256));
        published = host.get();
        host->runMessageLoop();
        published = nullptr;
    });
    // The owning pointer lives on the host thread, so this bare one is good only until the loop
    // ends; quit is its last use.
    PluginHost* host = nullptr;
    while (!(host = published.load()))
        std::this_thread::yield();

    std::vector<std::thread> threads;
    for (std::int32_t p = 0; p < producers; ++p)
        threads.emplace_back([&, p] {
            // The sequence advances only after a successful post, so a refusal leaves no gap.
            for (std::int32_t i = 0; i < perProducer; ++i) {
                auto action = SmartPtr<PluginHostAction>::fromNew(
                    new SequencedAction(lastSeen, p, i, runs, outOfOrder));
                // A full ring refuses: the producer tries again once the host thread has drained.
                while (!host->postAction(action))
                    std::this_thread::yield();
            }
        });
    for (auto& thread : threads)
        thread.join();
    // Joining the producers proves only that all was posted. Waiting for the count keeps the
    // result independent of what quit does with queued actions.
    while (runs.load() < std::int64_t(producers) * perProducer)
        std::this_thread::yield();
    host->quit(); // off the host thread: returns once the loop has ended
    hostThread.join();

    EXPECT_EQ(runs.load(), std::int64_t(producers) * perProducer);
    EXPECT_FALSE(outOfOrder.load());
    for (std::int32_t last : lastSeen)
        EXPECT_EQ(last, perProducer - 1);
}

TEST(PluginHostThreads, AFullRingRefusesAndOverwritesNothing)
{
    PluginHostActionRing ring;
    std::vector<std::int32_t> lastSeen(1, -1);
    std::atomic<std::int64_t> runs{0};
    std::atomic<bool> outOfOrder{false};
    std::int32_t pushed = 0;
    // The action of the failing push is never run, so pushed counts the accepted ones alone.
    while (ring.push(
        SmartPtr<PluginHostAction>::fromNew(new SequencedAction(lastSeen, 0, pushed, runs, outOfOrder))))
        ++pushed;
    // One slot fewer than the capacity is usable, and the push that ended the loop is the one
    // refusal.
    EXPECT_EQ(pushed, std::int32_t(PluginHostActionRing::capacity) - 1);
    EXPECT_EQ(ring.refusedCount(), 1u);
    ring.drain();
    EXPECT_EQ(runs.load(), pushed);
    EXPECT_FALSE(outOfOrder.load());
}

// Counts its runs and notes whether they were on the host thread.
class ThreadCheckAction final : public PluginHostAction
{
public:
    ThreadCheckAction(PluginHost& host, std::atomic<int>& onHost) : host_(host), onHost_(onHost) {}
    void run() override
    {
        // A run on another thread is not counted, so the wait for two below would not end.
        if (host_.isHostThread())
            ++onHost_;
    }

private:
    PluginHost& host_;
    std::atomic<int>& onHost_;
};

TEST(PluginHostThreads, ActionsPostedFromAnotherThreadRunOnTheHostThread)
{
    std::atomic<PluginHost*> published{nullptr};
    std::thread hostThread([&] {
        auto host = SmartPtr<PluginHost>::fromNew(new PluginHost());
        published = host.get();
        host->runMessageLoop();
    });
    PluginHost* host = nullptr;
    while (!(host = published.load()))
        std::this_thread::yield();
    std::atomic<int> onHost{0};
    EXPECT_FALSE(host->isHostThread());
    // Off the host thread performAction queues.
    host->performAction(SmartPtr<PluginHostAction>::fromNew(new ThreadCheckAction(*host, onHost)));
    host->postAction(SmartPtr<PluginHostAction>::fromNew(new ThreadCheckAction(*host, onHost)));
    while (onHost.load() < 2)
        std::this_thread::yield();
    host->quit();
    hostThread.join();
    EXPECT_EQ(onHost.load(), 2);
}

} // namespace

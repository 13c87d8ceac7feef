#pragma once

#include "olvest/core/managers/RunnableRing.h"

#include "base/core/Exception.h"
#include "base/core/GenericThread.h"
#include "base/core/Semaphore.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace olvest::core {

class DefaultObjectManager;

// "Action queue is full": a runnable was posted into a full ring from the ring's own loop.
class ActionQueueFullException : public base::core::Exception
{
public:
    ActionQueueFullException() : Exception("Action queue is full") {}
    ActionQueueFullException* clone() const override { return new ActionQueueFullException(*this); }
};

// The thread on which object managers run their work. Any thread posts runnables through a
// lock-free ring; the loop runs them in posting order and, when a tick period is set, calls
// onUpdateCycle of every registered manager once per period. Posts never postpone a tick: the
// remaining time always counts from the last tick.
//
// Not counted: owned by whoever created it. The owner sets the tick period, then starts it.
class EventDrivenThread
{
public:
    static constexpr std::uint32_t capacity = RunnableRing::capacity;

    // Creates the thread object with the name and priority level (0 to 2: real-time audio levels,
    // 3: normal); does not start it.
    EventDrivenThread(std::string name, std::int32_t priorityLevel);
    EventDrivenThread(const EventDrivenThread&) = delete;
    EventDrivenThread& operator=(const EventDrivenThread&) = delete;
    // Quits the loop if it still runs and waits for the thread to end. Runnables still queued are
    // deleted without being run. Not from the loop's own thread.
    virtual ~EventDrivenThread();

    // Writes "EventDrivenThread crashed: " and the message as one line to standard error.
    virtual void reportException(const base::core::Exception& exception);
    // Under the manager lock, onUpdateCycle of every registered manager in registration order.
    virtual void tick();

    // Seconds between ticks; 0 (the default) means no tick. Set before start.
    void setTickPeriod(double seconds) noexcept { tickPeriod_ = seconds; }
    double getTickPeriod() const noexcept { return tickPeriod_; }

    // Starts the thread, which runs runUntilQuit.
    void start();
    // Queues runnable and wakes the loop. Any thread, the loop's own included. A null runnable
    // aborts the process. When the ring is full the poster waits for the loop to make room; on the
    // loop's own thread, where that wait could never end, the runnable is dropped and
    // ActionQueueFullException is thrown instead.
    void post(std::unique_ptr<Runnable> runnable);
    // The loop: runOnce until the quit flag is set.
    void runUntilQuit();
    // One step: run everything queued, then wait for a post or for the next tick, and tick when
    // due. Managers call it while they wait for a synchronous reply, so runnables may run nested.
    // On the loop's thread, or on the owner's before the loop starts: the ring has one consumer.
    void runOnce();
    // Ends the loop. On the loop's thread: sets the quit flag; the loop ends after the current
    // step. Elsewhere: posts a quit request behind everything posted so far (unless the loop is
    // already quitting) and waits for the thread to end.
    void quit();

    // The caller must not be inside onUpdateCycle of this thread.
    void addManager(DefaultObjectManager* manager);
    void removeManager(DefaultObjectManager* manager);

    // True on the thread that runs the loop.
    bool isLoopThread() const noexcept;
    bool isQuitting() const noexcept { return quit_.load(std::memory_order_acquire); }
    const std::string& getName() const noexcept { return thread_->getName(); }

private:
    class QuitRunnable;

    static void loopEntry(void* context);
    // Runs every runnable queued now (and those posted meanwhile).
    void drain();

    base::core::Semaphore wake_;
    std::mutex managersMutex_;
    RunnableRing ring_;
    // Monotonic microseconds of the last tick.
    std::uint64_t lastTickMicros_ = 0;
    double tickPeriod_ = 0.0;
    std::atomic<bool> quit_{false};
    std::vector<DefaultObjectManager*> managers_;
    std::atomic<std::thread::id> loopThread_{};
    // Serialises joins: several threads may wait for the end of one loop.
    std::mutex joinMutex_;
    std::unique_ptr<base::core::GenericThread> thread_;
};

} // namespace olvest::core

/*
 * Runs posted runnables and periodic manager updates on one thread. A post puts the runnable into
 * ring_ and releases wake_; the loop in runUntilQuit repeats runOnce, which empties the ring and
 * then waits on wake_ for new work or the next tick. managersMutex_ guards the list that tick
 * walks, and quit_ ends the loop. Quitting from another thread goes through the ring like other
 * work and then joins.
 */
#include "olvest/core/managers/EventDrivenThread.h"

#include "olvest/core/managers/DefaultObjectManager.h"

#include "base/core/Clock.h"
#include "base/core/StandardStreams.h"
#include "base/core/StringBuilder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <utility>

namespace olvest::core {

// Sets the quit flag of its thread when run: the loop ends after everything posted before it.
class EventDrivenThread::QuitRunnable : public Runnable
{
public:
    explicit QuitRunnable(EventDrivenThread* thread) : thread_(thread) {}
    void run() override { thread_->quit_.store(true, std::memory_order_release); }

private:
    EventDrivenThread* thread_;
};

EventDrivenThread::EventDrivenThread(std::string name, std::int32_t priorityLevel)
    : thread_(std::make_unique<base::core::GenericThread>(std::move(name), priorityLevel, &loopEntry, this))
{
}

EventDrivenThread::~EventDrivenThread()
{
    quit();
    thread_.reset();
}

void EventDrivenThread::reportException(const base::core::Exception& exception)
{
    base::core::StringBuilder line("EventDrivenThread crashed: ");
    line.appendString(exception.getMessage());
    base::core::standardError->writeLine(line.toString());
}

void EventDrivenThread::tick()
{
    // Held through the whole round of updates, so removeManager returns only when no update is
    // running. For the same reason onUpdateCycle must not add or remove managers here: the mutex
    // is not recursive.
    std::lock_guard<std::mutex> lock(managersMutex_);
    for (DefaultObjectManager* manager : managers_)
        manager->onUpdateCycle();
}

void EventDrivenThread::start()
{
    thread_->start();
}

void EventDrivenThread::post(std::unique_ptr<Runnable> runnable)
{
    if (!runnable)
        std::abort();
    std::uint32_t position = 0;
    for (std::uint32_t round = 0;;) {
        position = ring_.nextPosition();
        if (!ring_.hasRoom(position)) {
            // Full. Overwriting a queued runnable would lose it; wait for the loop to make room,
            // except on the loop itself, which cannot make room while it is here.
            if (isLoopThread())
                throw ActionQueueFullException();
            RunnableRing::pause(round++);
            continue;
        }
        if (ring_.claim(position))
            break;
    }
    // Publishing comes before the release, so a loop woken by it finds the runnable.
    ring_.publish(position, std::move(runnable));
    wake_.release();
}

void EventDrivenThread::loopEntry(void* context)
{
    static_cast<EventDrivenThread*>(context)->runUntilQuit();
}

void EventDrivenThread::runUntilQuit()
{
    loopThread_.store(std::this_thread::get_id(), std::memory_order_release);
    lastTickMicros_ = base::core::currentTimeMicros();
    while (!quit_.load(std::memory_order_acquire)) {
        try {
            runOnce();
        } catch (const base::core::Exception& exception) {
            reportException(exception);
        } catch (const std::exception& exception) {
            base::core::StringBuilder line("EventDrivenThread crashed: ");
            line.append(exception.what());
            base::core::standardError->writeLine(line.toString());
        }
    }
}

void EventDrivenThread::drain()
{
    // A runnable that throws leaves the rest queued, and the next pass goes on with them.
    while (std::unique_ptr<Runnable> runnable = ring_.take())
        runnable->run();
}

void EventDrivenThread::runOnce()
{
    drain();
    // A quit runnable may just have run; without this check the loop could block on wake_ with
    // nothing left to wake it.
    if (quit_.load(std::memory_order_acquire))
        return;
    if (tickPeriod_ == 0.0) {
        wake_.acquire();
        return;
    }
    const std::uint64_t elapsedMicros = base::core::currentTimeMicros() - lastTickMicros_;
    // With a period of 0.5 s and 499,400 microseconds elapsed, 0.6 ms remain and the wait below is
    // 1 ms.
    const double remaining = tickPeriod_ - static_cast<double>(elapsedMicros) * 1e-6;
    if (remaining > 0.0) {
        // Whole milliseconds, rounded up so that a tick never comes early.
        const auto waitMillis = static_cast<std::uint32_t>(std::ceil(remaining * 1000.0));
        // New work arrived: lastTickMicros_ stays as it is, so the next pass runs the work and
        // waits only for the rest of the period.
        if (wake_.tryAcquire(waitMillis))
            return;
        if (base::core::currentTimeMicros() - lastTickMicros_ < static_cast<std::uint64_t>(tickPeriod_ * 1e6))
            return;
    }
    // Stamped before the updates, so one that throws is not retried at once, and taken from the
    // clock, so late ticks are not made up in a burst.
    lastTickMicros_ = base::core::currentTimeMicros();
    tick();
}

void EventDrivenThread::quit()
{
    // The loop thread cannot join itself, so it only sets the flag, and the loop ends after the
    // current step.
    if (isLoopThread()) {
        quit_.store(true, std::memory_order_release);
        return;
    }
    if (!quit_.load(std::memory_order_acquire))
        post(std::make_unique<QuitRunnable>(this));
    std::lock_guard<std::mutex> lock(joinMutex_);
    thread_->join();
}

void EventDrivenThread::addManager(DefaultObjectManager* manager)
{
    std::lock_guard<std::mutex> lock(managersMutex_);
    managers_.push_back(manager);
}

void EventDrivenThread::removeManager(DefaultObjectManager* manager)
{
    std::lock_guard<std::mutex> lock(managersMutex_);
    auto position = std::find(managers_.begin(), managers_.end(), manager);
    if (position != managers_.end())
        managers_.erase(position);
}

bool EventDrivenThread::isLoopThread() const noexcept
{
    return loopThread_.load(std::memory_order_acquire) == std::this_thread::get_id();
}

} // namespace olvest::core

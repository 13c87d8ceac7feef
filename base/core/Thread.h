#pragma once

#include "base/core/Object.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace base::core {

// A named system thread with a priority level, started by its owner and joined by its
// destructor. The owner drives it (start, join, destruction) from one thread; prepareThread and
// run execute on the new thread. Destroying a started Thread blocks until run has returned, so an
// owner first makes its thread leave run and then drops it. A subclass whose run may still be
// executing when it is destroyed joins in its own destructor, before its own members go.
//
// Priority levels: 0, 1 and 2 are the real-time audio levels (high, normal, low), asked of the
// system as SCHED_FIFO and silently ordinary priority when the system refuses; 3 is normal (the
// default, also for any value outside 0 to 6); 4, 5 and 6 are below normal, lowest and idle.
class Thread : public Object
{
public:
    static constexpr std::int32_t stateCreated = 0;
    static constexpr std::int32_t stateStarted = 1;
    static constexpr std::int32_t stateEnded = 3;

    static constexpr std::int32_t normalPriorityLevel = 3;

    // "Unnamed thread", level 3.
    Thread();
    explicit Thread(std::string name, std::int32_t priorityLevel = normalPriorityLevel);
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    // Joins (see join).
    ~Thread() override;

    // Creates the system thread, which runs prepareThread and then run. When the system refuses,
    // reports "Fatal state: CreateThread() failed" through the assertion facility (which throws
    // AssertionFailedException unless assertions are off or the dialog says otherwise) and returns
    // with no thread running. Start a Thread once only.
    void start();
    // Starts as start does, but a refusal (no memory for the stack, too many threads) is no
    // assertion: false, with no thread running, for an owner that can go on without the thread
    // or report the failure in its own words. Start a Thread once only.
    bool tryStart();
    // Waits without limit for a started thread to end and forgets it; sets the state to ended in
    // every case. Not from the thread itself.
    void join();

    // Runs first on the new thread: the debugger name, then the priority level.
    virtual void prepareThread();
    // The thread's body. An exception leaving it ends the process.
    virtual void run() = 0;

    const std::string& getName() const noexcept { return name_; }
    std::int32_t getPriorityLevel() const noexcept { return priorityLevel_; }
    std::int32_t getState() const noexcept { return state_; }
    // True from a successful start until join.
    bool isStarted() const noexcept { return hasHandle_; }
    // The system's (kernel) identifier of the thread: 0 until the new thread has begun, and again
    // after join.
    std::uint32_t getId() const noexcept { return id_.load(std::memory_order_acquire); }

private:
    friend struct ThreadAccess;

    std::atomic<std::uint32_t> id_{0};
    std::uintptr_t handle_ = 0; // the pthread_t while hasHandle_
    bool hasHandle_ = false;
    std::string name_;
    std::int32_t priorityLevel_;
    std::int32_t state_ = stateCreated;
};

// Names the calling thread for debuggers and system tools (the kernel keeps the first 15 bytes).
void setDebuggerThreadName(const std::string& name) noexcept;

// Applies a priority level (see Thread) to the calling thread. Never fails: what the system
// refuses is left as it was, except that a refused real-time level becomes normal priority.
void applyThreadPriority(std::int32_t level) noexcept;
// Gives the calling thread a real-time level (0 to 2) when the system grants it; false, the
// thread's scheduling unchanged, for any other level or when the system refuses.
bool tryApplyRealTimePriority(std::int32_t level) noexcept;

// Puts the calling thread's disk input and output into the idle class, served only when no other
// process waits for the disk. False, with the system's error, when the system refuses.
bool enterBackgroundIoMode() noexcept;

// The number of logical processors this process may run on, asked once; at least 1. Any thread.
std::int32_t processorCount() noexcept;

} // namespace base::core

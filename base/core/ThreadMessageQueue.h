#pragma once

#include "base/core/Semaphore.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace base::core {

// A window of the platform's window system, as the window side of a message queue names it; 0 is
// no window.
using WindowHandle = std::uintptr_t;

// One message of a thread's queue: a thread message (window 0) or a window system's event.
struct ThreadMessage
{
    WindowHandle window = 0;
    std::uint32_t message = 0;
    std::uint64_t wParam = 0;
    std::int64_t lParam = 0;
};

// The message numbers this system uses.
namespace messages {
inline constexpr std::uint32_t quit = 0x0012;
inline constexpr std::uint32_t keyDown = 0x0100;
inline constexpr std::uint32_t keyUp = 0x0101;
inline constexpr std::uint32_t timer = 0x0113;
inline constexpr std::uint32_t application = 0x8000;
} // namespace messages

// The window side of a thread's message queue: the events of the window system whose windows the
// thread owns (an editor's X11 connection), and the window operations the loop needs. Called on
// the queue's thread only.
class WindowEvents
{
public:
    // A descriptor that becomes readable when events wait, or -1.
    virtual int eventDescriptor() = 0;
    // Takes the next waiting event as a message; false when none waits.
    virtual bool nextEvent(ThreadMessage& message) = 0;
    // Hands a message over to the window it names (translation and dispatch).
    virtual void dispatch(const ThreadMessage& message) = 0;
    // The window's parent; 0 for none.
    virtual WindowHandle parentOf(WindowHandle window) = 0;
    // Posts a message, as it stands, to a window.
    virtual void postToWindow(WindowHandle window, const ThreadMessage& message) = 0;
    // Whether the caps-lock key is toggled on.
    virtual bool capsLockToggled() = 0;

protected:
    ~WindowEvents() = default;
};

// The message queue of one thread: what the design's thread message queue does, on an eventfd and
// a timerfd. Messages posted with post come out in posting order; the wake message is coalesced
// (any number of wakes since the last take give one) and comes out after the posted messages
// that wait, then a due timer tick, then window events. A thread's queue is made on the first call
// of forCurrentThread on it and lives while that thread or a holder keeps it.
//
// post, wake and the loop-end wait may be called from any thread; take, the timer, the window
// side and loopEnded only on the queue's thread. wake neither locks nor allocates.
class ThreadMessageQueue
{
public:
    // The calling thread's queue, made on first use. IOException "Could not create thread message
    // queue: " and the system's text when the system refuses the descriptors.
    static std::shared_ptr<ThreadMessageQueue> forCurrentThread();

    ThreadMessageQueue();
    ThreadMessageQueue(const ThreadMessageQueue&) = delete;
    ThreadMessageQueue& operator=(const ThreadMessageQueue&) = delete;
    ~ThreadMessageQueue();

    void post(const ThreadMessage& message);
    void postQuit() { post({0, messages::quit, 0, 0}); }
    // Posts the coalesced wake message, whose number setWakeMessage chose.
    void wake() noexcept;
    void setWakeMessage(std::uint32_t message) noexcept { wakeMessage_ = message; }

    // Starts (or restarts) the thread's timer: a timer message with wParam id every periodMillis.
    // Ticks that fall due while an earlier one waits give one message.
    void startTimer(std::uint64_t id, std::uint32_t periodMillis);

    // Waits for the next message; false for the quit message (which is taken).
    bool take(ThreadMessage& message);

    // The window side; null for none. The caller keeps it alive while it is set.
    void setWindowEvents(WindowEvents* events) noexcept { windowEvents_ = events; }
    WindowEvents* windowEvents() const noexcept { return windowEvents_; }

    // A word that the loop serving this queue keeps from one run to the next (the plug-in host's
    // loop host); 0 at first. The queue's thread only.
    std::uintptr_t& loopState() noexcept { return loopState_; }

    // A loop that served this queue has returned: one count for waitForLoopEnd.
    void loopEnded() { loopEnded_.release(); }
    // Waits without limit until a loop on this queue has returned.
    void waitForLoopEnd() { loopEnded_.acquire(); }
    // Drops counts of loops that ended while nobody waited; at the start of a loop.
    void forgetEndedLoops();

private:
    bool takeWaiting(ThreadMessage& message);

    int wakeDescriptor_ = -1;
    int timerDescriptor_ = -1;
    std::uint64_t timerId_ = 0;
    std::uint32_t wakeMessage_ = messages::application;
    std::mutex mutex_;
    std::deque<ThreadMessage> posted_; // guarded by mutex_
    std::atomic<bool> wakePending_{false};
    WindowEvents* windowEvents_ = nullptr;
    std::uintptr_t loopState_ = 0;
    Semaphore loopEnded_;
};

} // namespace base::core

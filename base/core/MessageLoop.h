#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace base::core {

// The main thread's message loop, the platform's window-message pump reduced to what this system
// posts to it: runnables, run in posting order on the loop's thread, and the quit. run returns once
// quit was called, also when quit came before run.
class MessageLoop
{
public:
    MessageLoop() = default;
    MessageLoop(const MessageLoop&) = delete;
    MessageLoop& operator=(const MessageLoop&) = delete;

    // Runs posted work until quit; on the thread that owns the loop.
    void run();
    // Queues work for the loop's thread; any thread. Work posted after quit is dropped.
    void post(std::function<void()> work);
    // Ends the loop. Off the loop's thread it also waits until run has returned (at once when
    // run never started); on it, run returns after the current work.
    void quit();
    bool isQuitting() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> work_;
    bool quit_ = false;
    bool running_ = false;
    std::thread::id loopThread_;
};

} // namespace base::core

/*
 * Runs queued work on whichever thread called run, with one mutex over all the state and one
 * condition variable for both new work and the loop's end.
 */
#include "base/core/MessageLoop.h"

namespace base::core {

void MessageLoop::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    running_ = true;
    loopThread_ = std::this_thread::get_id();
    for (;;) {
        changed_.wait(lock, [&] { return quit_ || !work_.empty(); });
        if (quit_)
            break;
        std::function<void()> work = std::move(work_.front());
        work_.pop_front();
        // Unlocked while the work runs, since it may call post or quit, which lock the same mutex.
        lock.unlock();
        work();
        lock.lock();
    }
    work_.clear();
    running_ = false;
    loopThread_ = {};
    changed_.notify_all();
}

void MessageLoop::post(std::function<void()> work)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (quit_)
        return;
    work_.push_back(std::move(work));
    changed_.notify_all();
}

void MessageLoop::quit()
{
    std::unique_lock<std::mutex> lock(mutex_);
    quit_ = true;
    changed_.notify_all();
    // On the loop's own thread running_ stays true until the current work returns, so waiting here
    // would never end.
    if (loopThread_ != std::this_thread::get_id())
        changed_.wait(lock, [&] { return !running_; });
}

bool MessageLoop::isQuitting() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return quit_;
}

} // namespace base::core

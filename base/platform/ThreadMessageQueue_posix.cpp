// A thread's message queue on an eventfd (posted messages and the wake) and a timerfd (the
// thread's timer), waited for together with the window side's descriptor in poll.
#include "base/core/ThreadMessageQueue.h"

#include "base/core/LastError.h"

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace base::core {

std::shared_ptr<ThreadMessageQueue> ThreadMessageQueue::forCurrentThread()
{
    thread_local std::shared_ptr<ThreadMessageQueue> queue;
    if (!queue)
        queue = std::make_shared<ThreadMessageQueue>();
    return queue;
}

ThreadMessageQueue::ThreadMessageQueue()
{
    wakeDescriptor_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeDescriptor_ < 0)
        throwIOExceptionWithLastError("Could not create thread message queue: ");
    timerDescriptor_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (timerDescriptor_ < 0) {
        close(wakeDescriptor_);
        throwIOExceptionWithLastError("Could not create thread message queue: ");
    }
}

ThreadMessageQueue::~ThreadMessageQueue()
{
    close(timerDescriptor_);
    close(wakeDescriptor_);
}

namespace {

void signal(int descriptor) noexcept
{
    const std::uint64_t one = 1;
    // A full counter (2^64 - 2 signals unread) still wakes the reader: the failure changes nothing.
    [[maybe_unused]] ssize_t written = ::write(descriptor, &one, sizeof one);
}

// The count of a descriptor's counter, reset to 0; 0 when nothing was signalled.
std::uint64_t takeCount(int descriptor) noexcept
{
    std::uint64_t count = 0;
    if (::read(descriptor, &count, sizeof count) != sizeof count)
        return 0;
    return count;
}

} // namespace

void ThreadMessageQueue::post(const ThreadMessage& message)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        posted_.push_back(message);
    }
    signal(wakeDescriptor_);
}

void ThreadMessageQueue::wake() noexcept
{
    // Only the first wake since the last take writes the descriptor.
    if (!wakePending_.exchange(true, std::memory_order_seq_cst))
        signal(wakeDescriptor_);
}

void ThreadMessageQueue::startTimer(std::uint64_t id, std::uint32_t periodMillis)
{
    timerId_ = id;
    itimerspec period{};
    period.it_interval.tv_sec = periodMillis / 1000;
    period.it_interval.tv_nsec = long(periodMillis % 1000) * 1000000L;
    period.it_value = period.it_interval;
    if (timerfd_settime(timerDescriptor_, 0, &period, nullptr) != 0)
        throwIOExceptionWithLastError("Could not start thread timer: ");
}

void ThreadMessageQueue::forgetEndedLoops()
{
    while (loopEnded_.tryAcquire(0)) {
    }
}

bool ThreadMessageQueue::takeWaiting(ThreadMessage& message)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!posted_.empty()) {
            message = posted_.front();
            posted_.pop_front();
            return true;
        }
    }
    if (wakePending_.exchange(false, std::memory_order_seq_cst)) {
        message = {0, wakeMessage_, 0, 0};
        return true;
    }
    if (takeCount(timerDescriptor_) > 0) {
        message = {0, messages::timer, timerId_, 0};
        return true;
    }
    return windowEvents_ && windowEvents_->nextEvent(message);
}

bool ThreadMessageQueue::take(ThreadMessage& message)
{
    for (;;) {
        // Reset the counter before looking, so that a post after the look wakes the poll.
        takeCount(wakeDescriptor_);
        if (takeWaiting(message))
            return message.message != messages::quit || message.window != 0;
        pollfd descriptors[3] = {
            {wakeDescriptor_, POLLIN, 0}, {timerDescriptor_, POLLIN, 0}, {-1, POLLIN, 0}};
        if (windowEvents_)
            descriptors[2].fd = windowEvents_->eventDescriptor();
        if (poll(descriptors, 3, -1) < 0 && errno != EINTR)
            throwIOExceptionWithLastError("Could not wait for thread messages: ");
    }
}

} // namespace base::core

// A process group with a watcher that kills it after the leader's end.
#include "base/core/ProcessGroup.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace base::core {

bool ProcessGroup::create() noexcept
{
    // Already leading a group means someone else made it (a shell with job control puts the
    // first member of a pipeline at the head of a group that holds the other members too): that
    // group is not ours to kill. The watcher then makes the group and this process moves into it.
    if (::getpgrp() == ::getpid()) {
        if (::getsid(0) == ::getpid()) {
            errno = EPERM; // a session leader stays in its group
            return false;
        }
        joinWatcher_ = true;
        return true;
    }
    return ::setpgid(0, 0) == 0;
}

bool ProcessGroup::killOnClose() noexcept
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return false;
    const pid_t leader = ::getpid();
    const pid_t group = ::getpgrp(); // unless the watcher makes it
    const pid_t watcher = ::fork();
    if (watcher < 0) {
        const int error = errno;
        ::close(ends[0]);
        ::close(ends[1]);
        errno = error;
        return false;
    }
    if (watcher == 0) {
        // The watcher: holding nothing of the leader's (its lock, its sockets, the pipes of whoever
        // waits for the leader's output) but the pipe's read end. Only async-signal-safe calls from
        // here: the leader may have had other threads.
        ::setpgid(0, 0);
        ::dup2(ends[0], 0);
        ::close_range(1, ~0U, 0);
        char byte;
        for (;;) {
            const ssize_t count = ::read(0, &byte, 1);
            if (count == 0 || (count < 0 && errno != EINTR))
                break;
        }
        // The pipe ends when the leader closes the group or ends; wait for its end, which makes
        // this process another's child.
        while (::getppid() == leader)
            ::usleep(2000);
        // When the group is the watcher's own, the signal ends the watcher too, last.
        ::kill(joinWatcher_ ? -::getpid() : -group, SIGKILL);
        ::_exit(0);
    }
    ::close(ends[0]);
    if (joinWatcher_) {
        // Both sides make the watcher's group (whichever runs first); then this process, and so
        // everything it starts from now on, joins it.
        ::setpgid(watcher, watcher);
        if (::setpgid(0, watcher) != 0) {
            const int error = errno;
            ::kill(watcher, SIGKILL);
            ::waitpid(watcher, nullptr, 0);
            ::close(ends[1]);
            errno = error;
            return false;
        }
    }
    watcher_ = ends[1];
    return true;
}

void ProcessGroup::close() noexcept
{
    if (watcher_ >= 0) {
        ::close(watcher_);
        watcher_ = -1;
    }
}

} // namespace base::core

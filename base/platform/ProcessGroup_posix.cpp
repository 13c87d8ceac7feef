// A process group with a watcher that kills it after the leader's end.
#include "base/core/ProcessGroup.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace base::core {

bool ProcessGroup::create() noexcept
{
    return ::setpgid(0, 0) == 0;
}

bool ProcessGroup::killOnClose() noexcept
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return false;
    const pid_t leader = ::getpid();
    const pid_t group = ::getpgrp();
    const pid_t watcher = ::fork();
    if (watcher < 0) {
        const int error = errno;
        ::close(ends[0]);
        ::close(ends[1]);
        errno = error;
        return false;
    }
    if (watcher == 0) {
        // The watcher: out of the group it kills, holding nothing of the leader's (its lock, its
        // sockets, the pipes of whoever waits for the leader's output) but the pipe's read end.
        // Only async-signal-safe calls from here: the leader may have had other threads.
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
        ::kill(-group, SIGKILL);
        ::_exit(0);
    }
    ::close(ends[0]);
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

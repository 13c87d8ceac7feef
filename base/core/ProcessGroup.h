#pragma once

namespace base::core {

// Every process that this process starts, and theirs in turn, ended with it: this process moves
// into a new process group, and a small watcher process kills the whole group once this process
// has ended (normally, by a signal or by a crash) or the group has been closed. A group that this
// process was started at the head of (the first member of a shell's pipeline) holds processes it
// did not start: it is left, never killed. Held by the main thread of a program; one per process.
class ProcessGroup
{
public:
    ProcessGroup() noexcept = default;
    ~ProcessGroup() = default; // the group stays: it ends with the process
    ProcessGroup(const ProcessGroup&) = delete;
    ProcessGroup& operator=(const ProcessGroup&) = delete;

    // Makes this process the leader of a new process group, or, when it leads one already,
    // prepares to join the watcher's. False, with the system's error, when the system refuses (a
    // session leader cannot lead another group).
    bool create() noexcept;

    // Starts the watcher that kills the group when the process ends. False, with the system's
    // error, when it cannot be started. Call it while the process runs one thread: it forks.
    bool killOnClose() noexcept;

    // Lets go of the group: the watcher kills it as soon as this process has ended.
    void close() noexcept;

private:
    int watcher_ = -1;         // the write end of the watcher's pipe
    bool joinWatcher_ = false; // the group is made by the watcher, and this process joins it
};

} // namespace base::core

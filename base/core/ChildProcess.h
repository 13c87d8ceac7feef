#pragma once

#include "base/core/Object.h"
#include "base/core/String.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace base::core {

// A program started beside the caller that does not outlive this object: destroying the object
// kills the child (SIGKILL, no gentler request first) and reaps it. Held through SmartPtr; launch
// and destruction on one thread; kill, waitForExit and exitStatus from any thread.
class ChildProcess : public Object
{
public:
    ChildProcess() noexcept = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() override;

    // Starts the program named by arguments[0] (looked up on PATH when it holds no "/") with the
    // whole list as its argument vector, and returns at once. The child inherits the current
    // directory, the environment and the standard streams; it is killed when the thread that
    // launched it ends, so launch from a thread that lives as long as the child should.
    // A child still running from an earlier launch is ended first. IOException "Could not launch
    // process: " and the system's text when it cannot be started; std::out_of_range for an empty
    // list.
    void launch(const std::vector<String>& arguments);

    // Waits up to the limit for the child to end and reaps it. Its exit code (128 + the signal
    // number when a signal ended it), or nothing when it still runs at the limit or none was
    // launched.
    std::optional<std::int32_t> waitForExit(std::chrono::milliseconds limit);
    // The exit code once the child has ended and been reaped (by waitForExit, kill or a check
    // here, which does not wait), else nothing.
    std::optional<std::int32_t> exitStatus();
    // Kills a running child (SIGKILL) and reaps it; nothing when it has ended.
    void kill() noexcept;
    // Sends a running child SIGKILL without taking the lock and without reaping it, for a thread
    // that must not block (a slice thread that found the child hung); kill, waitForExit or
    // destruction reap it later. Nothing when none runs.
    void signalKill() noexcept;
    // The running child's process id; 0 when there is none.
    std::int32_t processId();

private:
    void terminate() noexcept;
    // Reaps the child when it has ended (waiting when block); caller holds mutex_.
    bool reap(bool block) noexcept;
    // Takes the child's id from signalKill before a reap, waiting out a signal in flight; caller
    // holds mutex_.
    void releaseSignalTarget() noexcept;

    std::mutex mutex_;
    // The child's process id; 0 when there is none, -1 after a failed launch.
    std::int32_t processHandle_ = 0;
    // processHandle_ while the child is unreaped, else 0; its negation while a signalKill sends
    // (the one word that the kill and the reap both change by compare-and-swap, so that no
    // signal goes to an id after its reap).
    std::atomic<std::int32_t> signalTarget_{0};
    std::optional<std::int32_t> exitStatus_;
};

} // namespace base::core

#pragma once

#include "base/core/Object.h"
#include "base/core/String.h"

#include <cstdint>
#include <vector>

namespace base::core {

// A program started beside the caller that does not outlive this object: destroying the object
// kills the child (SIGKILL, no gentler request first) and reaps it. There is no way to wait for
// or query the child. Held through SmartPtr; one thread at a time.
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

private:
    void terminate() noexcept;

    // The child's process id; 0 when there is none, -1 after a failed launch.
    std::int32_t processHandle_ = 0;
};

} // namespace base::core

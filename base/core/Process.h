#pragma once

#include "base/core/String.h"

#include <cstdint>
#include <vector>

namespace base::core {

// Runs a program and waits for it to end. arguments[0] names the program: a name without "/" is
// looked up on PATH. The arguments reach the child exactly as given, as its argument vector; no
// shell is involved. The child inherits the current directory, the environment and the standard
// streams, and is killed should the calling thread die while it runs.
// Returns the program's exit code; a program ended by a signal gives 128 + the signal number.
// ProcessException "Could not spawn process: " + program + " Reason: " + the system's text when it
// cannot be started; std::out_of_range for an empty list. Blocks the calling thread.
std::int32_t runProcess(const std::vector<String>& arguments);

// The tag that makes the name of a pipe channel, shared-memory block or named semaphore tell which
// process owns the object: "pid" and the decimal process id, set off from the rest of the name by
// characters that are no letters or digits (for one, "tenvol-plugin-host-pid4711-3-7"). A creator
// that finds an object left behind under such a name by a process that has ended removes it and
// creates the object afresh; without the tag, such an object is refused and the error names it.
String ownerTag(std::int32_t processId);

} // namespace base::core

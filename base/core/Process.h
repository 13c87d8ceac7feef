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

} // namespace base::core

#pragma once

namespace engine::testsupport {

// The allocation trap of a running program: installs the engine's slice-scope watch so that every
// thread running slices (device callbacks, the workers' slice tasks, the offline render's slices)
// is trapped while inside a scope. A call of the global operator new or delete, or of a lock
// that can block (pthread_mutex_lock, pthread_rwlock_rdlock and wrlock; a try-lock is allowed),
// prints one line and the stack and ends the process with exit code sliceFaultExitCode.
//
// Linking this library into a program replaces those lock functions with checking versions
// (left out under ThreadSanitizer, which has its own). Call from the program's entry, before any
// engine runs.
void installSliceTrap() noexcept;

} // namespace engine::testsupport

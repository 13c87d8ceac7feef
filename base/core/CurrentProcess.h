#pragma once

#include "base/core/String.h"

#include <cstdint>
#include <optional>

namespace base::core {

// Facts and settings of the running process. Main thread, before other threads run, for the
// setters.

// The native path of the running program's file; the empty String, with the system's error,
// when the system cannot tell.
String executablePath();

// The user's local application-data folder (native path): "$XDG_DATA_HOME", else
// "$HOME/.local/share"; the empty String when neither is set.
String localApplicationDataFolder();

// Makes a native folder the current directory; false, with the system's error, when refused.
bool setCurrentDirectory(const String& folder);

// The folder in which the libraries that load from here on look for their own dependencies. Code
// loaded into this process finds them through its run path; the processes started from here get
// the folder at the front of the library path (LD_LIBRARY_PATH, ahead of what the process was
// started with). A later call replaces the folder. False, with the system's error, when refused.
bool setLibraryDirectory(const String& folder);

// The bytes of memory that belong to this process alone: its anonymous resident pages and what
// of them is swapped out. Nothing when the system cannot tell. Any thread.
std::optional<std::uint64_t> privateMemoryBytes();

// The process id of the process that started this one (after that one has ended, the process that
// adopted this one). This process's own id: currentProcessId (Assertion.h).
std::int32_t parentProcessId() noexcept;

// Ends this process at once with the exit code (its low 8 bits: -1 is 255): no exit handler,
// static destructor or stream flush runs.
[[noreturn]] void terminateCurrentProcess(std::int32_t exitCode) noexcept;

// True when the system runs 64-bit programs (the design's 32-bit program on 64-bit Windows).
bool runsOn64BitSystem() noexcept;

} // namespace base::core

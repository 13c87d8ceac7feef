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

// True when the system runs 64-bit programs (the design's 32-bit program on 64-bit Windows).
bool runsOn64BitSystem() noexcept;

} // namespace base::core

#pragma once

#include "base/core/String.h"

namespace base::core {

// The system's text for the calling thread's last error (errno), without a trailing line break.
// Call it on the failing thread before any other system call. Never throws; the empty String
// when not even a fallback text can be built.
String lastErrorText() noexcept;

// Throws IOException with message followed by lastErrorText(); message carries its own separator
// ("Could not connect: ").
[[noreturn]] void throwIOExceptionWithLastError(const char* message);

} // namespace base::core

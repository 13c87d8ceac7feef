#pragma once

#include "base/core/String.h"

#include <cstddef>
#include <optional>
#include <string>

namespace base::core {

// The system's 8-bit text encoding (the design's ANSI code page): the character set of the
// environment's locale (LC_ALL, LC_CTYPE, LANG), which the Java virtual machine also takes for its
// option texts and file names. UTF-8 under the usual locales, ASCII under "C". Any thread.

// The text in the system's encoding; nothing when a character has no form there.
std::optional<std::string> toSystemEncoding(const String& text);

// Bytes in the system's encoding as a String; bytes that do not decode are each taken as the code
// point of their value. Never fails.
String fromSystemEncoding(const char* bytes, std::size_t length);

} // namespace base::core

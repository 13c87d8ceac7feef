#pragma once

#include "base/core/String.h"

#include <cstdint>
#include <optional>

namespace engine {

// A sample file as the document names it: a file path, optionally followed by "?" and the decimal
// byte offset at which the audio image begins inside the file.
struct MediaPath
{
    base::core::String file;
    std::uint64_t offset = 0;
};

// Splits at the last "?": the file path before it and the offset after it (a signed 64-bit decimal
// number, 0 up); a path without "?" is the whole file at offset 0. No media item can be made of an
// empty file path or an offset that is not such a number: those give nothing, and the caller
// reports them once.
std::optional<MediaPath> splitMediaPath(const base::core::String& path);

} // namespace engine

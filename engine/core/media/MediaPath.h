#pragma once

#include "base/core/String.h"

#include <cstdint>

namespace engine {

// A sample file as the document names it: a file path, optionally followed by "?" and the decimal
// number of the item inside the file (the byte offset at which its audio image begins).
struct MediaPath
{
    base::core::String file;
    std::int64_t offset = 0;
    // A "?" was there but what follows it is no such number: `file` is then the whole text and
    // `offset` 0, and the caller reports it once.
    bool badOffset = false;

    // Whether a media item may be made of it: a file is named and its offset was read.
    bool namesMediaItem() const noexcept { return !badOffset && !file.isEmpty(); }
};

// Splits at the last "?": the file path before it and the offset after it, strictly decimal digits
// within a signed 64-bit number (no sign, no space, at least one digit). A path without "?" is the
// whole file at offset 0; so is one whose tail is not such a number, marked as a bad offset, so
// that no wrong item and no overflow comes of it. Any thread; allocates the file's text.
MediaPath splitMediaPath(const base::core::String& path);

} // namespace engine

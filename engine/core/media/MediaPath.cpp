/*
 * Scans backwards for the last mark, then builds the offset digit by digit; a bad tail returns the
 * text unsplit.
 */
#include "engine/core/media/MediaPath.h"

#include <limits>

namespace engine {

MediaPath splitMediaPath(const base::core::String& path)
{
    std::int64_t mark = path.length() - 1;
    while (mark >= 0 && path[mark] != '?')
        --mark;
    if (mark < 0)
        return {path, 0, false};
    const MediaPath whole{path, 0, true};
    // Without this check "a.wav?" would skip the loop and pass as offset 0.
    if (mark == path.length() - 1)
        return whole;
    std::int64_t offset = 0;
    for (std::int64_t i = mark + 1; i < path.length(); ++i) {
        const std::uint32_t c = path[i];
        if (c < '0' || c > '9')
            return whole;
        const std::int64_t digit = c - '0';
        // Tested before multiplying, so nothing overflows: after 922337203685477580 a final 7
        // fits, but 8 lowers the limit to 922337203685477579 and is refused.
        if (offset > (std::numeric_limits<std::int64_t>::max() - digit) / 10)
            return whole; // beyond a signed 64-bit number
        offset = offset * 10 + digit;
    }
    return {path.substring(0, mark), offset, false};
}

} // namespace engine

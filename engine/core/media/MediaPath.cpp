#include "engine/core/media/MediaPath.h"

#include <limits>

namespace engine {

std::optional<MediaPath> splitMediaPath(const base::core::String& path)
{
    std::int64_t mark = path.length() - 1;
    while (mark >= 0 && path[mark] != '?')
        --mark;
    if (mark < 0) {
        if (path.isEmpty())
            return std::nullopt;
        return MediaPath{path, 0};
    }
    if (mark == 0)
        return std::nullopt; // no file before the offset
    const std::int64_t digits = path.length() - mark - 1;
    if (digits == 0)
        return std::nullopt;
    std::uint64_t offset = 0;
    for (std::int64_t i = mark + 1; i < path.length(); ++i) {
        const std::uint32_t c = path[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        const std::uint64_t digit = c - '0';
        if (offset > (std::uint64_t(std::numeric_limits<std::int64_t>::max()) - digit) / 10)
            return std::nullopt; // beyond a signed 64-bit number
        offset = offset * 10 + digit;
    }
    return MediaPath{path.substring(0, mark), offset};
}

} // namespace engine

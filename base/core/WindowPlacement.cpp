#include "base/core/WindowPlacement.h"

#include <algorithm>

namespace base::core {

namespace {

// The new near edge on one axis: the offset into the work area limited to 0..spare. 64-bit, so
// that rectangles anywhere on the 32-bit plane cannot overflow.
std::int64_t placedEdge(std::int64_t edge, std::int64_t size, std::int64_t areaNear, std::int64_t areaFar)
{
    const std::int64_t spare = std::max<std::int64_t>(areaFar - areaNear - size, 0);
    return areaNear + std::clamp<std::int64_t>(edge - areaNear, 0, spare);
}

} // namespace

void placeWindowInWorkArea(WindowRect& rect, const WindowRect& workArea) noexcept
{
    const std::int64_t width = std::int64_t{rect.right} - rect.left;
    const std::int64_t height = std::int64_t{rect.bottom} - rect.top;
    const std::int64_t left = placedEdge(rect.left, width, workArea.left, workArea.right);
    const std::int64_t top = placedEdge(rect.top, height, workArea.top, workArea.bottom);
    rect.left = static_cast<std::int32_t>(left);
    rect.top = static_cast<std::int32_t>(top);
    rect.right = static_cast<std::int32_t>(left + width);
    rect.bottom = static_cast<std::int32_t>(top + height);
}

} // namespace base::core

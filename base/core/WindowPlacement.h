#pragma once

#include <cstdint>

namespace base::core {

// A window rectangle in screen pixels; right and bottom are exclusive.
struct WindowRect
{
    std::int32_t left;
    std::int32_t top;
    std::int32_t right;
    std::int32_t bottom;

    friend bool operator==(const WindowRect&, const WindowRect&) noexcept = default;
};

// Moves rect, keeping its size, just far enough to lie inside workArea (the usable area of the
// window's monitor, which the windowing layer supplies). A rectangle already inside stays put;
// one larger than the work area goes to its left or top edge in that direction.
void placeWindowInWorkArea(WindowRect& rect, const WindowRect& workArea) noexcept;

} // namespace base::core

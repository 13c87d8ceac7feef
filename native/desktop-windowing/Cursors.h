#pragma once

// The application's cursor styles: 1 to 24 name a system cursor, 26 and up the cursors registered
// from files in registration order, and every other style the arrow. Plain data; the display
// connection turns a choice into the cursor it shows.
#include <cstddef>

namespace windowing {

enum class SystemCursor {
    arrow,
    help,
    sizeWestEast,
    sizeNorthSouth,
    sizeNorthWestSouthEast,
    sizeNorthEastSouthWest,
    hand,
    forbidden,
    textBeam,
    cross,
};

struct CursorChoice
{
    enum class Kind { system, registered, hidden };
    Kind kind = Kind::system;
    SystemCursor system = SystemCursor::arrow;
    std::size_t registeredIndex = 0; // for Kind::registered
};

// The first registered cursor is style 26.
inline constexpr int firstRegisteredCursorStyle = 26;

// What style shows when registeredCount cursors have been registered: a style past the last
// registered one shows no cursor.
CursorChoice cursorForStyle(int style, std::size_t registeredCount) noexcept;

} // namespace windowing

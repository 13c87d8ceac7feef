/*
 * Maps a style number to a cursor choice without touching the display: registered styles are
 * tested first, then the fixed table, and whatever is left gets the arrow.
 */
#include "native/desktop-windowing/Cursors.h"

#include <array>

namespace windowing {

CursorChoice cursorForStyle(int style, std::size_t registeredCount) noexcept
{
    if (style >= firstRegisteredCursorStyle) {
        const auto index = static_cast<std::size_t>(style - firstRegisteredCursorStyle);
        // With 3 registered cursors, style 28 gives index 2, the last one, and style 29 gives 3,
        // which is hidden.
        if (index >= registeredCount)
            return {CursorChoice::Kind::hidden};
        return {CursorChoice::Kind::registered, SystemCursor::arrow, index};
    }
    using enum SystemCursor;
    // Indexed by style - 1, so the order matters: style 15 reads entry 14, the hand.
    static constexpr std::array<SystemCursor, 24> systemStyles = {
        help,
        arrow,
        sizeWestEast,
        sizeWestEast,
        sizeNorthSouth,
        sizeNorthSouth,
        sizeNorthWestSouthEast,
        sizeNorthEastSouthWest,
        sizeNorthEastSouthWest,
        sizeNorthWestSouthEast,
        sizeWestEast,
        sizeNorthSouth,
        arrow,
        arrow,
        hand,
        arrow,
        arrow,
        forbidden,
        textBeam,
        cross,
        arrow,
        arrow,
        arrow,
        arrow,
    };
    if (style >= 1 && style <= 24)
        return {CursorChoice::Kind::system, systemStyles[static_cast<std::size_t>(style - 1)]};
    return {CursorChoice::Kind::system, arrow};
}

} // namespace windowing

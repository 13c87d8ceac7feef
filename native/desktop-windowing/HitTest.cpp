/*
 * Finds which part of a titled window a screen point falls on, and turns that answer into the
 * window manager's move-resize direction. hitTest works out the caption hit early but returns it
 * last: window kind, touch mode, fullscreen and then the resize borders can each decide before it.
 * So a point on both a border and a caption resizes the window if the hints allow that direction,
 * and otherwise moves it. The functions keep no state.
 */
#include "native/desktop-windowing/HitTest.h"

#include <algorithm>
#include <cstdint>

namespace windowing {

int resizeBorderWidth(int dpi) noexcept
{
    // The integer division rounds down: at 120 dpi, 840 / 96 gives 8.
    return static_cast<std::int16_t>(7 * dpi / 96);
}

bool isInCaptionArea(const NativeWindow& window, int clientX, int clientY) noexcept
{
    return std::any_of(window.captionAreas.begin(), window.captionAreas.end(), [&](const CaptionArea& area) {
        return clientX >= area.left && clientX < area.right && clientY >= area.top && clientY < area.bottom;
    });
}

HitCode hitTest(const HitTestInput& input) noexcept
{
    const NativeWindow* window = input.window;
    if (!window || window->kind != WindowKind::titled)
        return hitClient;
    const int x = input.screenX;
    const int y = input.screenY;
    const bool inCaption = isInCaptionArea(*window, x - input.outer.x, y - input.outer.y);
    if (input.touchMode)
        return inCaption ? hitCaption : hitClient;
    const int b = resizeBorderWidth(input.dpi);
    if (window->state == stateFullscreen)
        return hitClient;
    const int left = input.outer.x;
    const int top = input.outer.y;
    // The last pixel inside the window, so that the right border is as wide as the left: x 100 and
    // width 400 give 499, and with b = 7 the border is 493 to 499.
    const int right = input.outer.x + input.outer.width - 1;
    const int bottom = input.outer.y + input.outer.height - 1;
    if (!input.maximized) {
        // Both directions stay fixed until the application has given size hints.
        const bool horizontal = window->hasSizeHints && window->maximumWidth > window->minimumWidth;
        const bool vertical = window->hasSizeHints && window->maximumHeight > window->minimumHeight;
        const bool both = horizontal && vertical;
        if (x < left + b) {
            if (y < top + b && both)
                return hitTopLeft;
            if (y > bottom - b && both)
                return hitBottomLeft;
            if (horizontal)
                return hitLeft;
        } else if (x > right - b) {
            if (y < top + b && both)
                return hitTopRight;
            if (y > bottom - b && both)
                return hitBottomRight;
            if (horizontal)
                return hitRight;
        }
        // Corners of a window with a fixed width also get here, because the corner and side
        // answers above need horizontal; they count as top or bottom.
        if (y < top + b && vertical)
            return hitTop;
        if (y > bottom - b && vertical)
            return hitBottom;
    } else if (y < top + 7) {
        return hitCaption; // the maximized window's top edge, unscaled
    }
    return inCaption ? hitCaption : hitClient;
}

int moveResizeDirection(HitCode code) noexcept
{
    switch (code) {
    case hitTopLeft:
        return 0;
    case hitTop:
        return 1;
    case hitTopRight:
        return 2;
    case hitRight:
        return 3;
    case hitBottomRight:
        return 4;
    case hitBottom:
        return 5;
    case hitBottomLeft:
        return 6;
    case hitLeft:
        return 7;
    case hitCaption:
        return 8;
    default:
        return -1;
    }
}

} // namespace windowing

// The custom frame's hit test over a window at (100, 100), 400 × 300 pixels.
#include "native/desktop-windowing/HitTest.h"

#include <gtest/gtest.h>

namespace windowing {
namespace {

constexpr Rectangle outer{100, 100, 400, 300}; // right edge pixel 499, bottom 399

// The kind is not set here, so the border and caption cases rely on a new NativeWindow being
// titled. The caption area is relative to the window: with outer at (100, 100) it covers the
// screen rows 100 to 129.
NativeWindow titledWindow(bool hints, int minW = 0, int minH = 0, int maxW = 0, int maxH = 0)
{
    NativeWindow window;
    window.hasSizeHints = hints;
    window.minimumWidth = minW;
    window.minimumHeight = minH;
    window.maximumWidth = maxW;
    window.maximumHeight = maxH;
    window.addOrRemoveCaptionArea(false, 1, 0, 0, 400, 30); // the top 30 rows
    return window;
}

TEST(HitTest, FrameAnswersByHintsStateAndMode)
{
    const NativeWindow none = titledWindow(false);
    const NativeWindow both = titledWindow(true, 200, 150, 2000, 2000);
    // Minimum and maximum width are both 400, which fixes the width, while the height may still go
    // from 300 to 2000.
    const NativeWindow tallOnly = titledWindow(true, 400, 300, 400, 2000);
    // The variants copy the freely resizable window and change one field each, so a different
    // answer comes from the state or the kind and not from the hints.
    NativeWindow maximized = both;
    maximized.state = stateMaximized;
    NativeWindow fullscreen = both;
    fullscreen.state = stateFullscreen;
    NativeWindow popup = both;
    popup.kind = WindowKind::popup;

    // The points sit on the pixels where the answer changes. With borders of 7 pixels the left one
    // covers x 100 to 106 and the right one 493 to 499, so 107 and 492 are the first columns
    // inside; the top border ends at y 106 and the bottom one starts at 393.
    const struct
    {
        const char* name;
        const NativeWindow* window;
        bool touch;
        int x;
        int y;
        HitCode expected;
    } cases[] = {
        // Without size hints no border resizes, but the caption areas still move the window.
        {"NoHintsLeftBorder", &none, false, 100, 200, hitClient},
        {"NoHintsTopLeftCorner", &none, false, 100, 100, hitCaption},
        {"NoHintsBottomBorder", &none, false, 300, 399, hitClient},
        {"NoHintsCaption", &none, false, 300, 110, hitCaption},
        {"NoHintsInside", &none, false, 300, 200, hitClient},
        // Every border and corner when both directions resize.
        {"TopLeft", &both, false, 100, 100, hitTopLeft},
        {"TopRight", &both, false, 499, 106, hitTopRight},
        {"BottomLeft", &both, false, 106, 399, hitBottomLeft},
        {"BottomRight", &both, false, 499, 399, hitBottomRight},
        {"Left", &both, false, 106, 200, hitLeft},
        {"Right", &both, false, 493, 200, hitRight},
        {"Top", &both, false, 300, 106, hitTop},
        {"Bottom", &both, false, 300, 393, hitBottom},
        {"InsideTheLeftBorder", &both, false, 107, 200, hitClient},
        {"InsideTheRightBorder", &both, false, 492, 200, hitClient},
        {"CaptionBelowTheBorder", &both, false, 300, 107, hitCaption},
        // 400 × 300 to 400 × 2000: only the top and bottom borders, and no corner.
        {"FixedWidthLeft", &tallOnly, false, 100, 200, hitClient},
        {"FixedWidthRight", &tallOnly, false, 499, 200, hitClient},
        {"FixedWidthTop", &tallOnly, false, 300, 100, hitTop},
        {"FixedWidthBottom", &tallOnly, false, 300, 399, hitBottom},
        {"FixedWidthTopLeft", &tallOnly, false, 100, 100, hitTop},
        {"FixedWidthBottomRight", &tallOnly, false, 499, 399, hitBottom},
        // Maximized: the top 7 pixels are caption, no border resizes.
        {"MaximizedTopEdge", &maximized, false, 300, 106, hitCaption},
        {"MaximizedLeftBorder", &maximized, false, 100, 200, hitClient},
        {"MaximizedBelowTheEdgeOutsideCaptions", &maximized, false, 300, 200, hitClient},
        {"MaximizedCaption", &maximized, false, 300, 120, hitCaption},
        // Fullscreen: all client, captions included.
        {"FullscreenCaption", &fullscreen, false, 300, 110, hitClient},
        {"FullscreenBorder", &fullscreen, false, 100, 100, hitClient},
        // Touch mode: no borders, the captions stay.
        {"TouchBorder", &both, true, 100, 200, hitClient},
        {"TouchCaption", &both, true, 100, 110, hitCaption},
        // Popups have no frame.
        {"PopupBorder", &popup, false, 100, 100, hitClient},
        {"PopupCaption", &popup, false, 300, 110, hitClient},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HitTestInput input;
        input.window = c.window;
        input.touchMode = c.touch;
        // hitTest reads the maximized flag from the input but fullscreen from the window's state;
        // deriving the flag from the state keeps the two in agreement.
        input.maximized = c.window->state == stateMaximized;
        input.outer = outer;
        input.screenX = c.x;
        input.screenY = c.y;
        EXPECT_EQ(hitTest(input), c.expected);
    }
    // The window pointer is still null here, so hitTest must answer before it reads through it.
    HitTestInput nobody;
    EXPECT_EQ(hitTest(nobody), hitClient);
}

// Tests the last border pixel and the first one inside it: at 144 dpi the border is 10 pixels
// wide, so x 109 resizes and x 110 is client area. Row 200 lies below the caption and clear of the
// top and bottom borders at every width tried.
TEST(HitTest, BordersScaleWithTheResolution)
{
    const NativeWindow both = titledWindow(true, 10, 10, 2000, 2000);
    // Only the first pair names its type, from which the list's element type is deduced. The 8 at
    // 120 dpi is 8.75 rounded down.
    for (const auto& [dpi, width] : {std::pair{96, 7}, {120, 8}, {144, 10}, {192, 14}}) {
        SCOPED_TRACE(dpi);
        EXPECT_EQ(resizeBorderWidth(dpi), width);
        HitTestInput input;
        input.window = &both;
        input.dpi = dpi;
        input.outer = outer;
        input.screenY = 200;
        input.screenX = 100 + width - 1;
        EXPECT_EQ(hitTest(input), hitLeft);
        input.screenX = 100 + width;
        EXPECT_EQ(hitTest(input), hitClient);
    }
}

// The hit codes do not follow the clockwise order (hitTop is 12, hitTopLeft 13), so the direction
// cannot be computed from the code and every code is listed.
TEST(HitTest, MoveResizeDirectionsGoClockwiseFromTheTopLeft)
{
    const std::pair<HitCode, int> cases[] = {
        {hitTopLeft, 0}, {hitTop, 1},        {hitTopRight, 2}, {hitRight, 3},   {hitBottomRight, 4},
        {hitBottom, 5},  {hitBottomLeft, 6}, {hitLeft, 7},     {hitCaption, 8}, {hitClient, -1},
    };
    for (const auto& [code, direction] : cases)
        EXPECT_EQ(moveResizeDirection(code), direction) << code;
}

} // namespace
} // namespace windowing

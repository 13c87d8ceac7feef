#pragma once

// The custom frame's answers: which part of a titled window a screen point hits (caption, a
// resize border or corner, or the client area), with resize borders scaled to the resolution and
// only in the directions the size hints allow. A press of the left button on a caption or border
// starts the window manager's move or resize. Plain code.
#include "native/desktop-windowing/NativeWindow.h"

namespace windowing {

// The hit codes of the frame.
enum HitCode : int {
    hitClient = 1,
    hitCaption = 2,
    hitLeft = 10,
    hitRight = 11,
    hitTop = 12,
    hitTopLeft = 13,
    hitTopRight = 14,
    hitBottom = 15,
    hitBottomLeft = 16,
    hitBottomRight = 17,
};

// The resize border's width in pixels at the resolution: 7 × dpi / 96 (7 at 96, 10 at 144).
int resizeBorderWidth(int dpi) noexcept;

// Whether the client point lies in one of the window's caption areas (left and top inclusive,
// right and bottom exclusive).
bool isInCaptionArea(const NativeWindow& window, int clientX, int clientY) noexcept;

struct HitTestInput
{
    const NativeWindow* window = nullptr; // nullptr or not titled: the client area everywhere
    bool touchMode = false;
    bool maximized = false;
    int dpi = 96;
    Rectangle outer; // the window's rectangle on the screen
    int screenX = 0;
    int screenY = 0;
};

HitCode hitTest(const HitTestInput& input) noexcept;

// The direction of the window manager's move-resize for a hit code (_NET_WM_MOVERESIZE: 0 top
// left clockwise to 7 left, 8 move); -1 for the client area.
int moveResizeDirection(HitCode code) noexcept;

} // namespace windowing

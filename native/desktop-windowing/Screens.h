#pragma once

// The screens reported to the application: one per monitor of the display, with its rectangle in
// virtual-screen pixels and its resolution. Plain data.
#include <optional>

namespace windowing {

struct Rectangle
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const Rectangle&) const = default;
};

// A monitor as the display server describes it; a physical size of 0 is unknown.
struct Monitor
{
    bool primary = false;
    Rectangle area;
    int widthMillimetres = 0;
    int heightMillimetres = 0;
};

struct Screen
{
    bool primary = false;
    Rectangle area;
    double effectiveDpi = 96;
    double rawDpi = 96;
    double scale = 1; // effectiveDpi / 96

    bool operator==(const Screen&) const = default;
};

inline constexpr int defaultDpi = 96;

// The effective resolution is the desktop's setting (xftDpi) for every monitor; the raw one comes
// from the monitor's width in pixels and millimetres, to the nearest whole dot. Either is 96 when
// it is unknown.
Screen screenOf(const Monitor& monitor, std::optional<int> xftDpi) noexcept;

} // namespace windowing

/*
 * Checks placeWindowInWorkArea on a table of rectangles in one work area, then on an area with
 * negative coordinates and on corners near the 32-bit limits; each check compares all four edges,
 * so a changed size fails too.
 */
#include "base/core/WindowPlacement.h"

#include <gtest/gtest.h>

#include <limits>

namespace base::core {
namespace {

TEST(WindowPlacement, MovesJustFarEnoughToLieInsideTheWorkArea)
{
    const WindowRect workArea{0, 0, 1920, 1040};
    // In the wider case the width 2000 exceeds 1920, so no spare room is left and the left edge
    // goes to 0, with right at 2000.
    const struct
    {
        const char* name;
        WindowRect rect;
        WindowRect placed;
    } cases[] = {
        {"inside stays", {100, 15, 500, 315}, {100, 15, 500, 315}},
        {"past the right edge", {1900, 100, 2300, 400}, {1520, 100, 1920, 400}},
        {"past the bottom edge", {10, 1000, 410, 1300}, {10, 740, 410, 1040}},
        {"before the top left", {-50, -20, 350, 280}, {0, 0, 400, 300}},
        {"wider than the area", {300, 100, 2300, 400}, {0, 100, 2000, 400}},
        {"taller than the area", {5, 900, 105, 2100}, {5, 0, 105, 1200}},
    };
    for (const auto& c : cases) {
        WindowRect rect = c.rect;
        placeWindowInWorkArea(rect, workArea);
        EXPECT_EQ(rect, c.placed) << c.name;
    }
}

TEST(WindowPlacement, WorkAreaAwayFromTheOrigin)
{
    // A second monitor left of the first, with a bar at its top.
    const WindowRect workArea{-1280, 30, 0, 1024};
    // The offset 1180 is cut to the spare 1280 - 300 = 980, giving left -1280 + 980 = -300; the
    // top rises from 0 to 30.
    WindowRect rect{-100, 0, 200, 200};
    placeWindowInWorkArea(rect, workArea);
    EXPECT_EQ(rect, (WindowRect{-300, 30, 0, 230}));
}

TEST(WindowPlacement, ExtremeCoordinatesDoNotOverflow)
{
    constexpr auto low = std::numeric_limits<std::int32_t>::min();
    constexpr auto high = std::numeric_limits<std::int32_t>::max();
    WindowRect rect{high - 100, low, high, low + 100};
    placeWindowInWorkArea(rect, WindowRect{0, 0, 1920, 1040});
    EXPECT_EQ(rect, (WindowRect{1820, 0, 1920, 100}));
}

} // namespace
} // namespace base::core

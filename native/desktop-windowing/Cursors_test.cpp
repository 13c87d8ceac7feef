/*
 * Checks cursorForStyle over its whole range of styles: the fixed table, the numbers outside it
 * that fall back to the arrow, and the registered cursors with their upper limit.
 */
#include "native/desktop-windowing/Cursors.h"

#include <gtest/gtest.h>

namespace windowing {
namespace {

TEST(CursorStyles, StylesSelectTheirSystemCursorOrARegisteredOne)
{
    using enum SystemCursor;
    // Spelled out separately from the function's own table, so a moved or changed entry there
    // shows up as a mismatch at its style.
    const SystemCursor table[] = {help,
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
                                  arrow};
    // Run with no registered cursors, since these styles must not depend on that count.
    for (int style = 1; style <= 24; ++style) {
        SCOPED_TRACE(style);
        const CursorChoice choice = cursorForStyle(style, 0);
        EXPECT_EQ(choice.kind, CursorChoice::Kind::system);
        EXPECT_EQ(choice.system, table[style - 1]);
    }
    // Style 25 lies in the gap between the table and the first registered style. Three cursors are
    // registered here, so a wrong lower limit would show up as a registered or hidden choice.
    for (const int style : {0, -1, 25, -100000}) {
        SCOPED_TRACE(style);
        EXPECT_EQ(cursorForStyle(style, 3).kind, CursorChoice::Kind::system);
        EXPECT_EQ(cursorForStyle(style, 3).system, arrow);
    }
    // Registered cursors from 26 on; past the last one, none.
    EXPECT_EQ(cursorForStyle(26, 0).kind, CursorChoice::Kind::hidden);
    EXPECT_EQ(cursorForStyle(26, 1).kind, CursorChoice::Kind::registered);
    EXPECT_EQ(cursorForStyle(26, 1).registeredIndex, 0u);
    // 28 - 26 = 2 is the last valid index of three; 29 is the first one past it.
    EXPECT_EQ(cursorForStyle(28, 3).registeredIndex, 2u);
    EXPECT_EQ(cursorForStyle(29, 3).kind, CursorChoice::Kind::hidden);
    // The largest 32-bit int must end as an index past the count, not wrap round to a valid one.
    EXPECT_EQ(cursorForStyle(0x7fffffff, 3).kind, CursorChoice::Kind::hidden);
}

} // namespace
} // namespace windowing

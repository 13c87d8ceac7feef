/*
 * Checks the caption area list as a whole, so the order of the entries counts as well as their
 * edges.
 */
#include "native/desktop-windowing/NativeWindow.h"

#include <gtest/gtest.h>

namespace windowing {
namespace {

TEST(CaptionAreas, AnIdentifierHoldsOneAreaTheLatestInItsPlace)
{
    NativeWindow window;
    window.addOrRemoveCaptionArea(false, 7, 0, 0, 100, 30);
    window.addOrRemoveCaptionArea(false, 8, 100, 0, 50, 30);
    // Identifier 7 keeps its first position; 10 + 80 and 5 + 20 give the edges 90 and 25.
    window.addOrRemoveCaptionArea(false, 7, 10, 5, 80, 20);
    EXPECT_EQ(window.captionAreas, (std::vector<CaptionArea>{{7, 10, 5, 90, 25}, {8, 100, 0, 150, 30}}));

    window.addOrRemoveCaptionArea(true, 9, 0, 0, 0, 0); // none of that identifier
    window.addOrRemoveCaptionArea(true, 7, 0, 0, 0, 0);
    EXPECT_EQ(window.captionAreas, (std::vector<CaptionArea>{{8, 100, 0, 150, 30}}));
    // Its old place is gone, so 7 now lands behind 8.
    window.addOrRemoveCaptionArea(false, 7, 1, 2, 3, 4);
    EXPECT_EQ(window.captionAreas, (std::vector<CaptionArea>{{8, 100, 0, 150, 30}, {7, 1, 2, 4, 6}}));
}

} // namespace
} // namespace windowing

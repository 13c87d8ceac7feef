// The modifier word, the server's buttons and double clicks.
#include "native/desktop-windowing/MouseInput.h"

#include <gtest/gtest.h>

namespace windowing {
namespace {

// Either Shift key sets the same bit, and so does either Control key, while each Alt key has its
// own.
TEST(MouseInput, ModifierWordTakesLeftAndRightKeysAndEveryButton)
{
    // The combined words are sums of bits: 0x001B is 0x0001 + 0x0002 + 0x0008 + 0x0010, and 0x1402
    // is 0x1000 + 0x0400 + 0x0002.
    const struct
    {
        ModifierKeys keys;
        ButtonSet buttons;
        int word;
    } cases[] = {
        {{}, 0, 0},
        {{.leftShift = true}, 0, 0x0001},
        {{.rightShift = true}, 0, 0x0001},
        {{.rightControl = true}, 0, 0x0002},
        {{.leftAlt = true}, 0, 0x0008},
        {{.rightAlt = true}, 0, 0x0010},
        {{.leftShift = true, .leftControl = true, .leftAlt = true, .rightAlt = true}, 0, 0x001B},
        {{}, buttonBit(buttonLeft), 0x0400},
        {{}, buttonBit(buttonMiddle), 0x0800},
        {{}, buttonBit(buttonRight), 0x1000},
        {{}, buttonBit(buttonX1) | buttonBit(buttonX2), 0x6000},
        {{.leftControl = true}, buttonBit(buttonLeft) | buttonBit(buttonRight), 0x1402},
    };
    for (const auto& c : cases)
        EXPECT_EQ(modifierWord(c.keys, c.buttons), c.word) << std::hex << c.word;
}

// Server buttons 0 and 10 lie just outside the known range and must give the empty meaning.
// Buttons 8 and 9 skip the wheel's four numbers and become 4 and 5.
TEST(MouseInput, ServerButtonsAreButtonsWheelNotchesOrNothing)
{
    const struct
    {
        unsigned xButton;
        int button;
        int delta;
        bool horizontal;
    } cases[] = {
        {1, 1, 0, false},   {2, 2, 0, false},   {3, 3, 0, false},  {4, 0, -120, false},
        {5, 0, 120, false}, {6, 0, -120, true}, {7, 0, 120, true}, {8, 4, 0, false},
        {9, 5, 0, false},   {10, 0, 0, false},  {0, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xButton);
        const ServerButton meaning = serverButton(c.xButton);
        EXPECT_EQ(meaning.button, c.button);
        EXPECT_EQ(meaning.wheelDelta, c.delta);
        EXPECT_EQ(meaning.horizontal, c.horizontal);
    }
    // Control makes any notch a zoom: its bit and true.
    EXPECT_EQ(wheelReport(0x0400, true, false).modifiers, 0x0402);
    EXPECT_TRUE(wheelReport(0, true, false).flag);
    // Without Control the flag simply follows the direction.
    EXPECT_TRUE(wheelReport(0, false, true).flag);
    EXPECT_FALSE(wheelReport(0, false, false).flag);
}

TEST(MouseInput, DoubleClicksNeedTheSameButtonWindowTimeAndPlace)
{
    // Both limits are inclusive. The first press comes at 1000, so 1500 is 500 ms later and still
    // counts, while 1501 does not; 2 pixels off on both axes counts, 3 pixels on one does not.
    const struct
    {
        const char* name;
        WindowId window;
        int button;
        std::uint64_t time;
        int x;
        int y;
        int expected; // of the second press
    } cases[] = {
        {"Quick", 7, 1, 1200, 100, 100, 1},       {"AtTheCorner", 7, 1, 1300, 102, 98, 1},
        {"HalfASecond", 7, 1, 1500, 100, 100, 1}, {"TooLate", 7, 1, 1501, 100, 100, 0},
        {"TooFar", 7, 1, 1100, 103, 100, 0},      {"OtherButton", 7, 3, 1100, 100, 100, 0},
        {"OtherWindow", 8, 1, 1100, 100, 100, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new tracker for each case keeps the press remembered by one case from pairing in the
        // next.
        DoubleClickTracker tracker;
        EXPECT_EQ(tracker.press(7, 1, 1000, 100, 100), 0);
        EXPECT_EQ(tracker.press(c.window, c.button, c.time, c.x, c.y), c.expected);
    }
    // A third press starts again; a press that is no double click starts a sequence of its own.
    DoubleClickTracker tracker;
    EXPECT_EQ(tracker.press(7, 1, 0, 5, 5), 0);
    EXPECT_EQ(tracker.press(7, 1, 100, 5, 5), 1);
    EXPECT_EQ(tracker.press(7, 1, 200, 5, 5), 0);
    EXPECT_EQ(tracker.press(7, 1, 300, 5, 5), 1);
    // The pair at 300 has cleared the tracker, so this press with another button is now the
    // remembered one.
    EXPECT_EQ(tracker.press(7, 3, 400, 5, 5), 0);
    // Button 1 does not match the remembered button 3, so this press takes its place and pairs
    // with the one at 500.
    EXPECT_EQ(tracker.press(7, 1, 450, 5, 5), 0);
    EXPECT_EQ(tracker.press(7, 1, 500, 5, 5), 1);
}

} // namespace
} // namespace windowing

#pragma once

// The mouse's vocabulary shared by every input callback: the modifier word, the application's
// button numbers for the display server's buttons, wheel notches and double clicks. Plain code.
#include "native/desktop-windowing/DisplayConnection.h"

#include <cstdint>
#include <optional>

namespace windowing {

// Which modifier keys are down, left and right apart.
struct ModifierKeys
{
    bool leftShift = false;
    bool rightShift = false;
    bool leftControl = false;
    bool rightControl = false;
    bool leftAlt = false;
    bool rightAlt = false;
};

// Application button numbers: 1 left, 2 middle, 3 right, 4 and 5 the X buttons.
enum : int { buttonLeft = 1, buttonMiddle = 2, buttonRight = 3, buttonX1 = 4, buttonX2 = 5 };

// The set of buttons down: bit n for application button n.
using ButtonSet = unsigned;
constexpr ButtonSet buttonBit(int button) noexcept
{
    return 1u << button;
}

// Modifier word bits.
enum : int {
    modifierShift = 0x0001,
    modifierControl = 0x0002,
    modifierLeftAlt = 0x0008,
    modifierRightAlt = 0x0010,
    modifierLeftButton = 0x0400,
};

// The modifier word of every input callback: Shift 0x0001, Control 0x0002, left Alt 0x0008, right
// Alt 0x0010, and the buttons 1 to 5 as 0x0400, 0x0800, 0x1000, 0x2000, 0x4000.
int modifierWord(const ModifierKeys& keys, ButtonSet buttons) noexcept;

// What a press of a display-server button (1 to 9) means: an application button, or a wheel notch
// (4 to 7; 6 and 7 horizontal), or nothing (other buttons).
struct ServerButton
{
    int button = 0;     // the application's number, 0 for a wheel notch or an unknown button
    int wheelDelta = 0; // a notch as the callback reports it: -120 away from the user or left
    bool horizontal = false;
};
ServerButton serverButton(unsigned xButton) noexcept;

// The last argument of the wheel callback and its modifier word: with Control held the word gets
// 0x0002 and the flag is true whatever the direction; otherwise the flag says horizontal.
struct WheelReport
{
    int modifiers = 0;
    bool flag = false;
};
WheelReport wheelReport(int modifiers, bool controlHeld, bool horizontal) noexcept;

// Double clicks: a press is the second of a double click when it comes in the same window with the
// same button within 500 ms of the first and at most 2 pixels from it either way (a 4-pixel
// square around the first press). After a double click the next press starts a new sequence.
class DoubleClickTracker
{
public:
    static constexpr std::uint64_t intervalMilliseconds = 500;
    static constexpr int squareSide = 4;

    // Returns 1 for the second press of a double click, else 0; times in milliseconds.
    int press(WindowId window, int button, std::uint64_t time, int screenX, int screenY) noexcept;

private:
    struct Press
    {
        WindowId window = 0;
        int button = 0;
        std::uint64_t time = 0;
        int x = 0;
        int y = 0;
    };
    std::optional<Press> first_;
};

} // namespace windowing

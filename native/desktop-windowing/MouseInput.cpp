/*
 * Turns the state of keys and mouse buttons into the numbers that the input callbacks carry. The
 * three free functions depend on their arguments alone, with modifierWord and wheelReport setting
 * the same Control bit. DoubleClickTracker keeps the first press of a possible pair between calls,
 * so it must be given the presses in order.
 */
#include "native/desktop-windowing/MouseInput.h"

#include <cstdlib>

namespace windowing {

int modifierWord(const ModifierKeys& keys, ButtonSet buttons) noexcept
{
    int word = 0;
    if (keys.leftShift || keys.rightShift)
        word |= modifierShift;
    if (keys.leftControl || keys.rightControl)
        word |= modifierControl;
    if (keys.leftAlt)
        word |= modifierLeftAlt;
    if (keys.rightAlt)
        word |= modifierRightAlt;
    // Button n sets 0x0400 shifted left by n - 1, so button 3 gives 0x1000.
    for (int button = buttonLeft; button <= buttonX2; ++button) {
        if (buttons & buttonBit(button))
            word |= modifierLeftButton << (button - 1);
    }
    return word;
}

ServerButton serverButton(unsigned xButton) noexcept
{
    switch (xButton) {
    case 1:
        return {buttonLeft};
    case 2:
        return {buttonMiddle};
    case 3:
        return {buttonRight};
    case 4: // up: away from the user
        return {0, -120, false};
    case 5:
        return {0, 120, false};
    case 6: // left
        return {0, -120, true};
    case 7:
        return {0, 120, true};
    case 8:
        return {buttonX1};
    case 9:
        return {buttonX2};
    default:
        return {};
    }
}

WheelReport wheelReport(int modifiers, bool controlHeld, bool horizontal) noexcept
{
    if (controlHeld)
        return {modifiers | modifierControl, true};
    return {modifiers, horizontal};
}

int DoubleClickTracker::press(WindowId window, int button, std::uint64_t time, int screenX,
                              int screenY) noexcept
{
    const int half = squareSide / 2;
    // Times are unsigned, so an earlier time is ruled out before the subtraction could wrap.
    if (first_ && first_->window == window && first_->button == button && time >= first_->time &&
        time - first_->time <= intervalMilliseconds && std::abs(screenX - first_->x) <= half &&
        std::abs(screenY - first_->y) <= half) {
        first_.reset();
        return 1;
    }
    // A press that fails to pair replaces the remembered one and can itself be the first of the
    // next pair.
    first_ = Press{window, button, time, screenX, screenY};
    return 0;
}

} // namespace windowing

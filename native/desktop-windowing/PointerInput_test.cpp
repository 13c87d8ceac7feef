// Touch and pen contacts on fabricated records, and a drag that a touch started.
#include "native/desktop-windowing/PointerInput.h"

#include <gtest/gtest.h>

namespace windowing {
namespace {

PointerRecord contact(PointerType type, int x, int y)
{
    PointerRecord record;
    record.type = type;
    record.id = 3;
    record.screenX = x;
    record.screenY = y;
    record.clientX = x - 100;
    record.clientY = y - 50;
    return record;
}

TEST(PointerInput, TouchWithoutContactAreaGetsTheFortyPixelSquare)
{
    OutgoingDrag drag;
    PointerRecord touch = contact(PointerType::touch, 300, 200);
    const PointerOutcome pressed = handlePointer(PointerPhase::pressed, touch, true, drag);
    ASSERT_TRUE(pressed.consumed);
    ASSERT_TRUE(pressed.report);
    EXPECT_EQ(pressed.report->left, 280);
    EXPECT_EQ(pressed.report->right, 320);
    EXPECT_EQ(pressed.report->top, 180);
    EXPECT_EQ(pressed.report->bottom, 220);
    EXPECT_EQ(drag.lastDownX, 300);
    EXPECT_EQ(drag.lastDownY, 200);

    // A single point counts as no area; a real area stays.
    touch.hasContactArea = true;
    touch.left = touch.right = 310;
    touch.top = touch.bottom = 190;
    EXPECT_EQ(withContactRectangle(touch).left, 280);
    touch.left = 295;
    touch.right = 306;
    touch.top = 194;
    touch.bottom = 203;
    const PointerRecord kept = withContactRectangle(touch);
    EXPECT_EQ((std::array{kept.left, kept.right, kept.top, kept.bottom}), (std::array{295, 306, 194, 203}));

    // A release leaves the last contact position alone; a pen has no rectangle to fill.
    EXPECT_TRUE(handlePointer(PointerPhase::released, contact(PointerType::touch, 5, 5), true, drag).report);
    EXPECT_EQ(drag.lastDownX, 300);
    const PointerRecord pen = withContactRectangle(contact(PointerType::pen, 300, 200));
    EXPECT_EQ(pen.left, 0);
}

TEST(PointerInput, PressureIsPassedWithItsValidFlag)
{
    OutgoingDrag drag;
    PointerRecord pen = contact(PointerType::pen, 10, 10);
    pen.pressureValid = true;
    pen.pressure = 512;
    pen.penFlags = 4;
    const PointerOutcome withPressure = handlePointer(PointerPhase::update, pen, true, drag);
    ASSERT_TRUE(withPressure.report);
    EXPECT_TRUE(withPressure.report->pressureValid);
    EXPECT_EQ(withPressure.report->pressure, 512);
    EXPECT_EQ(withPressure.report->penFlags, 4);

    // A touch without pressure: the flag false, the value as the system gave it.
    PointerRecord touch = contact(PointerType::touch, 10, 10);
    touch.pressure = 77;
    const PointerOutcome without = handlePointer(PointerPhase::pressed, touch, true, drag);
    ASSERT_TRUE(without.report);
    EXPECT_FALSE(without.report->pressureValid);
    EXPECT_EQ(without.report->pressure, 77);
}

TEST(PointerInput, ContactsThatAreNotTakenGoOnAsTheServerDeliversThem)
{
    OutgoingDrag drag;
    // Another kind of pointer, or a window without a Java object.
    EXPECT_FALSE(
        handlePointer(PointerPhase::pressed, contact(PointerType::other, 1, 1), true, drag).consumed);
    const PointerOutcome noObject =
        handlePointer(PointerPhase::pressed, contact(PointerType::touch, 1, 1), false, drag);
    EXPECT_FALSE(noObject.consumed);
    EXPECT_FALSE(noObject.report);
    EXPECT_EQ(drag.lastDownX, 0);
    // A drag by the mouse does not change how contacts are reported.
    drag.state = OutgoingDrag::byMouse;
    EXPECT_TRUE(handlePointer(PointerPhase::update, contact(PointerType::touch, 1, 1), true, drag).report);
}

TEST(PointerInput, ATouchDragFollowsTheFingerWithMouseInputAndNoCallbacks)
{
    OutgoingDrag drag;
    drag.state = OutgoingDrag::byTouch;
    using Kind = SyntheticInput::Kind;

    // Another finger going down while the drag runs is left alone.
    const PointerOutcome down =
        handlePointer(PointerPhase::pressed, contact(PointerType::touch, 9, 9), true, drag);
    EXPECT_FALSE(down.consumed);
    EXPECT_FALSE(down.report);

    const PointerOutcome moved =
        handlePointer(PointerPhase::update, contact(PointerType::touch, 400, 300), true, drag);
    EXPECT_TRUE(moved.consumed);
    EXPECT_FALSE(moved.report);
    EXPECT_EQ(moved.synthesized,
              (std::vector<SyntheticInput>{{Kind::move, 400, 300}, {Kind::move, 400, 300}}));

    const PointerOutcome still =
        handlePointer(PointerPhase::update, contact(PointerType::touch, 400, 300), true, drag);
    EXPECT_EQ(still.synthesized, (std::vector<SyntheticInput>{{Kind::move, 400, 300}}));
    EXPECT_FALSE(still.report);

    // Positions far past 32,767 pixels pass as they are.
    const PointerOutcome far =
        handlePointer(PointerPhase::update, contact(PointerType::touch, 40000, 300), false, drag);
    EXPECT_EQ(far.synthesized.front(), (SyntheticInput{Kind::move, 40000, 300}));

    const PointerOutcome lifted =
        handlePointer(PointerPhase::released, contact(PointerType::touch, 410, 305), true, drag);
    EXPECT_TRUE(lifted.consumed);
    EXPECT_FALSE(lifted.report);
    EXPECT_EQ(lifted.synthesized, (std::vector<SyntheticInput>{{Kind::leftRelease, 410, 305}}));
}

} // namespace
} // namespace windowing

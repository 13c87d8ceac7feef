/*
 * Decides what one touch or pen contact leads to: a record to report, synthesized mouse input, or
 * nothing. The drag passed in selects the path and carries positions between calls: presses that
 * are reported leave their position there, and moves made during a touch drag are remembered
 * there. The caller acts on the returned outcome; nothing is sent from here.
 */
#include "native/desktop-windowing/PointerInput.h"

namespace windowing {

OutgoingDrag& outgoingDrag() noexcept
{
    static OutgoingDrag drag;
    return drag;
}

PointerRecord withContactRectangle(PointerRecord record) noexcept
{
    if (record.type != PointerType::touch)
        return record;
    // Only edges equal on both axes count as a point; an area flat on one axis is kept.
    if (!record.hasContactArea || (record.left == record.right && record.top == record.bottom)) {
        record.left = record.screenX - 20;
        record.right = record.screenX + 20;
        record.top = record.screenY - 20;
        record.bottom = record.screenY + 20;
    }
    return record;
}

PointerOutcome handlePointer(PointerPhase phase, const PointerRecord& record, bool hasJavaObject,
                             OutgoingDrag& drag)
{
    PointerOutcome outcome;
    if (record.type == PointerType::other)
        return outcome;
    // A drag started by touch follows the finger as a mouse: moves, then the left button's release.
    if (drag.state == OutgoingDrag::byTouch) {
        switch (phase) {
        case PointerPhase::pressed:
            return outcome;
        case PointerPhase::released:
            outcome.synthesized.push_back(
                {SyntheticInput::Kind::leftRelease, record.screenX, record.screenY});
            break;
        case PointerPhase::update:
            // A new position gives two equal moves, a repeated one a single move: after (-1, -1),
            // the first update at (400, 300) yields two, the next one there yields one.
            if (record.screenX != drag.lastMoveX || record.screenY != drag.lastMoveY) {
                outcome.synthesized.push_back({SyntheticInput::Kind::move, record.screenX, record.screenY});
                drag.lastMoveX = record.screenX;
                drag.lastMoveY = record.screenY;
            }
            outcome.synthesized.push_back({SyntheticInput::Kind::move, record.screenX, record.screenY});
            break;
        }
        outcome.consumed = true;
        return outcome;
    }
    // Tested after the drag branch, so a touch drag also continues over a window without a Java
    // object.
    if (!hasJavaObject)
        return outcome;
    if (phase == PointerPhase::pressed) {
        drag.lastDownX = record.screenX;
        drag.lastDownY = record.screenY;
    }
    outcome.consumed = true;
    outcome.report = withContactRectangle(record);
    return outcome;
}

} // namespace windowing

#pragma once

// Touch and pen contacts: one record per contact event, however the display server delivered it,
// what it reports to the application, and the mouse input synthesized while an outgoing drag that
// a touch started follows the finger. Plain code, event thread only.
#include <optional>
#include <vector>

namespace windowing {

enum class PointerType { other, touch, pen };

struct PointerRecord
{
    PointerType type = PointerType::other;
    int id = 0; // the contact's identifier, 16 bits
    int screenX = 0;
    int screenY = 0;
    int clientX = 0;
    int clientY = 0;
    bool hasContactArea = false; // touch: whether left, right, top and bottom hold the contact area
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
    bool pressureValid = false;
    int pressure = 0;
    int penFlags = 0;
    int modifiers = 0; // the modifier word and Caps Lock at the contact
    bool capsLock = false;
};

// The outgoing drag as the pointer handling sees it: 0 none, 1 started by the mouse, 2 by touch.
// Set by the outgoing drag, which also reads the last contact position.
struct OutgoingDrag
{
    static constexpr int none = 0;
    static constexpr int byMouse = 1;
    static constexpr int byTouch = 2;

    int state = none;
    int lastDownX = 0; // screen position of the last contact reported as pressed
    int lastDownY = 0;
    int lastMoveX = -1; // the last synthesized move; (-1, -1) when the drag starts
    int lastMoveY = -1;
};

// The process's outgoing drag (event thread only).
OutgoingDrag& outgoingDrag() noexcept;

enum class PointerPhase { pressed, released, update };

// One synthesized mouse input at a screen position.
struct SyntheticInput
{
    enum class Kind { move, leftRelease, leftPress };
    Kind kind = Kind::move;
    int x = 0;
    int y = 0;

    bool operator==(const SyntheticInput&) const = default;
};

struct PointerOutcome
{
    bool consumed = false;               // not consumed: the display server's own handling goes on
    std::optional<PointerRecord> report; // the touch or pen callback of the phase, with this record
    std::vector<SyntheticInput> synthesized;
};

// A touch contact's rectangle: its contact area, or where it has none (or a single point) the
// 40 × 40 square around the contact.
PointerRecord withContactRectangle(PointerRecord record) noexcept;

// One contact event of the phase for a window (hasJavaObject: the window reports callbacks).
PointerOutcome handlePointer(PointerPhase phase, const PointerRecord& record, bool hasJavaObject,
                             OutgoingDrag& drag);

} // namespace windowing

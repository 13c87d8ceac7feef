#pragma once

// The display server's events for one window of the library, as the display connection hands them
// to its sink: plain records that the window procedure (NativeDisplay) turns into the window's
// callbacks. A record names its window by id; the procedure finds the window's record by that id
// and drops the event when there is none (a window disposed while its events were under way).
#include "native/desktop-windowing/Screens.h"

#include <cstdint>
#include <optional>
#include <string>

namespace windowing {

// A window of the display server (an X window id); 0 is none.
using WindowId = std::uint64_t;

struct WindowEvent
{
    enum class Kind {
        shown,
        hidden,
        moved,          // area.x and area.y: the client origin on the screen
        resized,        // area.width and area.height
        exposed,        // area: what needs drawing, in client pixels; never empty
        closeRequested, // the window manager asks the window to close
        deactivated,
        stateChanged, // the window manager's state of the window changed: maximized, iconic
    };
    Kind kind = Kind::shown;
    WindowId window = 0;
    Rectangle area;
    bool maximized = false;
    bool iconic = false;
};

struct MouseEvent
{
    enum class Kind { pressed, released, moved, entered, exited, wheel };
    Kind kind = Kind::moved;
    WindowId window = 0;
    int button = 0;    // pressed, released: the application's button number
    int modifiers = 0; // the modifier word as it stands after this event
    bool capsLock = false;
    bool controlHeld = false;
    int x = 0; // client position
    int y = 0;
    int screenX = 0;
    int screenY = 0;
    int wheelDelta = 0; // wheel: -120 or 120, see serverButton
    bool horizontal = false;
    unsigned serverButton = 0; // pressed: the display server's button, for a move-resize it starts
    std::uint64_t time = 0;    // milliseconds of the display server's clock
};

// One step of a drag of another program (or of the application's own) over a window.
struct DragEvent
{
    enum class Kind { entered, over, left, dropped };
    Kind kind = Kind::entered;
    WindowId window = 0;
    int screenX = 0; // over
    int screenY = 0;
    int proposal = 0; // over, dropped: the proposed drop code (DragActions.h)
    int modifiers = 0;
    bool capsLock = false;
    // entered, of a foreign drag: the dragged text, or the files as their paths each followed by
    // one zero unit. Neither when the drag offers neither (or is the application's own).
    std::optional<std::u16string> text;
    std::optional<std::u16string> files;
};

} // namespace windowing

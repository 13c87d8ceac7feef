// The window procedure of NativeDisplay: the display server's events for the library's windows
// become the callbacks of the windows' Java objects, on the event thread. A window's record is
// found by its id; the events of a window without one (disposed while they were under way) are
// dropped. A callback's Java exception stays pending until the event has been handled; no further
// callback is made for that event.
#include "native/desktop-windowing/CallbackTable.h"
#include "native/desktop-windowing/HitTest.h"
#include "native/desktop-windowing/NativeDisplay.h"

namespace windowing {

namespace {

// Makes the callback only while no Java exception is pending, since JNI forbids calling Java
// methods with one pending. An event that makes two callbacks, such as a state change that is both
// iconic and maximized, therefore loses the second if the first throws, while the record is still
// brought up to date. The arguments travel as C varargs, so nothing checks them against the Java
// signature: their number, order and types must match it exactly.
template <typename... Arguments>
void report(JNIEnv* env, jobject target, jmethodID method, Arguments... arguments)
{
    if (!env->ExceptionCheck())
        env->CallVoidMethod(target, method, arguments...);
}

jboolean javaBoolean(bool value)
{
    return value ? JNI_TRUE : JNI_FALSE;
}

} // namespace

void NativeDisplay::windowEvent(const WindowEvent& event)
{
    // Windows without a Java object are dropped here as well as those without a record, so the
    // cases below can use the object without testing it again.
    NativeWindow* record = window(event.window);
    if (!record || !record->javaWindow)
        return;
    const CallbackTable& table = callbacks();
    jobject java = record->javaWindow;
    switch (event.kind) {
    case WindowEvent::Kind::shown:
        report(env_, java, table.handleWindowShownEvent);
        break;
    case WindowEvent::Kind::hidden:
        report(env_, java, table.handleWindowHiddenEvent);
        break;
    case WindowEvent::Kind::moved:
        report(env_, java, table.handleWindowMovedEvent, event.area.x, event.area.y);
        break;
    case WindowEvent::Kind::resized:
        report(env_, java, table.handleWindowResizedEvent, event.area.width, event.area.height);
        break;
    case WindowEvent::Kind::exposed:
        report(env_, java, table.handleExposedEvent, event.area.x, event.area.y, event.area.width,
               event.area.height);
        break;
    case WindowEvent::Kind::closeRequested:
        // Only dispose destroys a window: the application decides.
        report(env_, java, table.handleWindowCloseRequestEvent);
        break;
    case WindowEvent::Kind::deactivated:
        report(env_, java, table.handleDeactivatedEvent);
        break;
    case WindowEvent::Kind::stateChanged:
        // Iconifying is reported only on the change from not iconic to iconic: a second state
        // event that still says iconic gives no further callback.
        if (event.iconic && !record->iconic)
            report(env_, java, table.handleWindowIconifiedEvent);
        // Stored before the fullscreen test below, which leaves the switch early; otherwise a
        // fullscreen window would keep an outdated flag and its next iconifying could go
        // unreported.
        record->iconic = event.iconic;
        // A fullscreen window keeps its state until the application changes it.
        if (record->state == stateFullscreen)
            break;
        // The record holds the state last reported, so only differences become callbacks. In
        // stateNormal, a first event with maximized set gives one maximized callback and a
        // repetition gives none; the first event without it then gives one restored callback.
        if (event.maximized && record->state != stateMaximized) {
            report(env_, java, table.handleWindowMaximizedEvent);
            record->state = stateMaximized;
        } else if (!event.maximized && record->state != stateNormal) {
            report(env_, java, table.handleWindowRestoredEvent);
            record->state = stateNormal;
        }
        break;
    }
}

// Returns true when the press has been handed over as the start of a move or resize, in which case
// the caller must not report it to Java. Windows that are not titled are turned away before the
// server is asked for anything.
bool NativeDisplay::startedMoveResize(const MouseEvent& event, const NativeWindow& record)
{
    if (record.kind != WindowKind::titled)
        return false;
    // Without a geometry there is nothing to hit-test against, so the press is treated as an
    // ordinary one.
    const std::optional<Rectangle> outer = connection_->geometry(event.window);
    if (!outer)
        return false;
    HitTestInput input;
    input.window = &record;
    input.maximized = record.state == stateMaximized;
    input.dpi = connection_->desktopDpi().value_or(defaultDpi);
    input.outer = *outer;
    input.screenX = event.screenX;
    input.screenY = event.screenY;
    // A negative direction stands for a hit that neither moves nor resizes the window; such a
    // press stays with the application.
    const int direction = moveResizeDirection(hitTest(input));
    if (direction < 0)
        return false;
    // The button goes out in the server's own numbering, not in the one the callbacks use: the two
    // differ, as with the server's button 8, which Java sees as 4.
    connection_->beginMoveResize(event.window, direction, event.screenX, event.screenY, event.serverButton);
    return true;
}

// Unlike the other handlers, this one goes on for a record without a Java object: pointer
// position, click series and mouseInside are kept up to date, and each case tests the object
// before it reports.
void NativeDisplay::mouseEvent(const MouseEvent& event)
{
    NativeWindow* record = window(event.window);
    if (!record)
        return;
    const CallbackTable& table = callbacks();
    jobject java = record->javaWindow;
    const jboolean caps = javaBoolean(event.capsLock);
    // A move to where the pointer already was (the one that follows the entering) is no move.
    const bool samePlace = event.screenX == pointerX_ && event.screenY == pointerY_;
    // Must come after samePlace has been computed, or every move would look like one to the same
    // place and be dropped. The position is in screen coordinates and is stored for every kind of
    // mouse event, whichever window it belongs to.
    pointerX_ = event.screenX;
    pointerY_ = event.screenY;
    switch (event.kind) {
    case MouseEvent::Kind::pressed: {
        // Counted before the press can be taken for a move or resize, so that those presses are
        // part of the click series too. The result is the callback's last argument: 0 for a single
        // click, 1 for the second press of a double click.
        const int doubleClick =
            clicks_.press(event.window, event.button, event.time, event.screenX, event.screenY);
        if (event.button == buttonLeft && startedMoveResize(event, *record))
            break;
        // While the mouse drags something out of the application, presses are not reported.
        if (java && outgoingDrag().state != OutgoingDrag::byMouse)
            report(env_, java, table.handleMouseButtonPressedEvent, event.modifiers, caps, event.button,
                   event.x, event.y, event.screenX, event.screenY, doubleClick);
        break;
    }
    case MouseEvent::Kind::released:
        if (java)
            report(env_, java, table.handleMouseButtonReleasedEvent, event.modifiers, caps, event.button,
                   event.x, event.y, event.screenX, event.screenY, 1);
        break;
    case MouseEvent::Kind::entered:
    case MouseEvent::Kind::moved: {
        // Whichever of the two kinds comes first while the pointer counts as outside is reported
        // as the entering. A first move to 150,150 gives the enter callback, the next to 160,155 a
        // move, and another at 160,155 nothing.
        const bool entering = !record->mouseInside;
        record->mouseInside = true;
        // An entering is reported even at an unchanged position. Once inside, an entered event is
        // dropped wherever it is, a move only when the position is the same.
        if (!java || (!entering && (event.kind == MouseEvent::Kind::entered || samePlace)))
            break;
        report(env_, java, entering ? table.handleMouseEnterEvent : table.handleMouseMovedEvent,
               event.modifiers, caps, event.x, event.y, event.screenX, event.screenY);
        break;
    }
    case MouseEvent::Kind::exited:
        if (java)
            report(env_, java, table.handleMouseExitEvent, event.modifiers, caps, event.x, event.y,
                   event.screenX, event.screenY);
        // Cleared with or without a Java object, so that the next entered or moved event counts as
        // an entering again.
        record->mouseInside = false;
        break;
    case MouseEvent::Kind::wheel: {
        // The callback gets the modifiers and the flag from this result, not from the event. A
        // horizontal notch sets the flag, and so does a vertical one with Control held.
        const WheelReport wheel = wheelReport(event.modifiers, event.controlHeld, event.horizontal);
        if (java)
            report(env_, java, table.handleMouseWheelEvent, wheel.modifiers, caps, event.x, event.y,
                   event.screenX, event.screenY, event.wheelDelta, javaBoolean(wheel.flag));
        break;
    }
    }
}

void NativeDisplay::keyEvent(WindowId id, const KeyRecord& key)
{
    const NativeWindow* record = window(id);
    if (!record || !record->javaWindow)
        return;
    const CallbackTable& table = callbacks();
    // One key record can give a character, a key event, both or neither. The character is reported
    // first, so if its callback throws, the key callback is skipped.
    const KeyReports reports = translateKey(key, outgoingDrag().state);
    if (reports.character)
        report(env_, record->javaWindow, table.handleCharEvent, key.modifiers, jint{*reports.character}, 0);
    if (!reports.keyEvent)
        return;
    const jboolean caps = javaBoolean(key.capsLock);
    if (key.up)
        report(env_, record->javaWindow, table.handleKeyReleasedEvent, key.modifiers, caps, key.virtualKey,
               reports.keyCode, reports.usKeyCode, key.unshifted);
    else
        report(env_, record->javaWindow, table.handleKeyPressedEvent, key.modifiers, caps, key.virtualKey,
               reports.keyCode, reports.usKeyCode, key.unshifted, javaBoolean(key.repeat),
               javaBoolean(reports.characterSent));
}

bool NativeDisplay::pointerEvent(WindowId id, PointerPhase phase, const PointerRecord& record)
{
    const NativeWindow* target = window(id);
    // The third argument says whether there is a Java object to report to. When it is false the
    // outcome must hold no report, because target is dereferenced below without another test.
    const PointerOutcome outcome = handlePointer(phase, record, target && target->javaWindow, outgoingDrag());
    // Synthesized input is sent whether or not there is something to report, and before any
    // callback runs.
    for (const SyntheticInput& input : outcome.synthesized)
        connection_->synthesize(input);
    if (!outcome.report)
        return outcome.consumed;
    // From here on the values come from the outcome's record, not from the parameter, so Java sees
    // what handlePointer put there.
    const PointerRecord& r = *outcome.report;
    const CallbackTable& table = callbacks();
    const jboolean caps = javaBoolean(r.capsLock);
    const jboolean pressureValid = javaBoolean(r.pressureValid);
    if (r.type == PointerType::touch) {
        // Every phase other than pressed and released counts as an update.
        const jmethodID method = phase == PointerPhase::pressed    ? table.handleTouchPressedEvent
                                 : phase == PointerPhase::released ? table.handleTouchReleasedEvent
                                                                   : table.handleTouchUpdateEvent;
        // The contact rectangle goes out as left, right, top, bottom, not in the more usual left,
        // top, right, bottom.
        report(env_, target->javaWindow, method, r.modifiers, caps, r.id, r.clientX, r.clientY, r.screenX,
               r.screenY, r.left, r.right, r.top, r.bottom, pressureValid, r.pressure);
    } else {
        const jmethodID method = phase == PointerPhase::pressed    ? table.handlePenPressedEvent
                                 : phase == PointerPhase::released ? table.handlePenReleasedEvent
                                                                   : table.handlePenUpdateEvent;
        // The pen callbacks differ from the touch ones in their arguments: the pen flags stand
        // before the id, and there is no contact rectangle.
        report(env_, target->javaWindow, method, r.modifiers, caps, r.penFlags, r.id, r.clientX, r.clientY,
               r.screenX, r.screenY, pressureValid, r.pressure);
    }
    return outcome.consumed;
}

void NativeDisplay::screensChanged()
{
    // Until there is a display object nobody can receive the list, and the change is passed over.
    if (displayObject_)
        reportScreens(env_, displayObject_);
}

} // namespace windowing

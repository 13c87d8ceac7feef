/*
 * Fills one process-wide table of Java classes, method IDs and field IDs for calls from native
 * code into Java. A constant list of rows pairs each name with the table member that receives the
 * result, and initCallbackTable walks it from top to bottom. A class row sets the class in which
 * the method and field rows below it are looked up, so the order of the rows carries meaning. A
 * miss ends the process inside the finder, so the walk returns only after going through the whole
 * list.
 */
#include "native/desktop-windowing/CallbackTable.h"

#include "native/common/JavaLookup.h"

#include <variant>

namespace windowing {

namespace {

// Only initCallbackTable writes here; until it has run, each member is null.
CallbackTable table;

// One row of the look-up table: a class (its member pointer set, no name), or a method or field of
// the class of the row before. A method without a slot is looked up for its presence only.
struct ClassRow
{
    const char* path;
    // A pointer to member names the field to fill without naming an object; the walk applies it to
    // table. It is used without a null check, so a class row must have one.
    jclass CallbackTable::*slot;
};
struct MethodRow
{
    const char* name;
    const char* signature;
    jmethodID CallbackTable::*slot; // nullptr: presence only
};
struct FieldRow
{
    const char* name;
    const char* signature;
    // Must be set: unlike a method's slot, it is used without a null check.
    jfieldID CallbackTable::*slot;
};
using Row = std::variant<ClassRow, MethodRow, FieldRow>;

using T = CallbackTable;
// A new row belongs below its own class and above the next class row. Were handleExposedEvent
// moved above the Win32TopLevelWindowHandle row, it would be looked up in Win32WindowHandle
// instead.
const Row rows[] = {
    ClassRow{"java/lang/Error", &T::error},
    ClassRow{"java/lang/Runnable", &T::runnable},
    MethodRow{"run", "()V", &T::run},
    ClassRow{"com/tenvol/windowing_system/Display", &T::display},
    MethodRow{"beginScreenEditing", "()V", &T::beginScreenEditing},
    MethodRow{"addScreen", "(ZIIIIDDD)V", &T::addScreen},
    MethodRow{"endScreenEditing", "()V", &T::endScreenEditing},
    ClassRow{"com/tenvol/desktop_windowing/Win32Display", &T::win32Display},
    MethodRow{"handleUpdateClipboardContentsWithText", "(Ljava/lang/String;)V",
              &T::handleUpdateClipboardContentsWithText},
    MethodRow{"handleUpdateClipboardContentsWithFile", "([Ljava/lang/String;)V",
              &T::handleUpdateClipboardContentsWithFile},
    MethodRow{"finishedDrop", "(I)V", &T::finishedDrop},
    ClassRow{"com/tenvol/desktop_windowing/Win32WindowHandle", &T::windowHandle},
    FieldRow{"mWindowId", "J", &T::windowId},
    MethodRow{"handleWindowShownEvent", "()V", &T::handleWindowShownEvent},
    MethodRow{"handleWindowHiddenEvent", "()V", &T::handleWindowHiddenEvent},
    MethodRow{"handleWindowUserInteractionModeEvent", "(Z)V", &T::handleWindowUserInteractionModeEvent},
    ClassRow{"com/tenvol/desktop_windowing/Win32TopLevelWindowHandle", &T::topLevelWindowHandle},
    MethodRow{"handleExposedEvent", "(IIII)V", &T::handleExposedEvent},
    MethodRow{"handleMouseButtonPressedEvent", "(IZIIIIII)V", &T::handleMouseButtonPressedEvent},
    MethodRow{"handleMouseButtonReleasedEvent", "(IZIIIIII)V", &T::handleMouseButtonReleasedEvent},
    MethodRow{"handleMouseMovedEvent", "(IZIIII)V", &T::handleMouseMovedEvent},
    MethodRow{"handleMouseWheelEvent", "(IZIIIIIZ)V", &T::handleMouseWheelEvent},
    MethodRow{"handleMouseEnterEvent", "(IZIIII)V", &T::handleMouseEnterEvent},
    MethodRow{"handleMouseExitEvent", "(IZIIII)V", &T::handleMouseExitEvent},
    MethodRow{"handleTouchPressedEvent", "(IZIIIIIIIIIZI)V", &T::handleTouchPressedEvent},
    MethodRow{"handleTouchReleasedEvent", "(IZIIIIIIIIIZI)V", &T::handleTouchReleasedEvent},
    MethodRow{"handleTouchUpdateEvent", "(IZIIIIIIIIIZI)V", &T::handleTouchUpdateEvent},
    MethodRow{"handlePenPressedEvent", "(IZIIIIIIZI)V", &T::handlePenPressedEvent},
    MethodRow{"handlePenReleasedEvent", "(IZIIIIIIZI)V", &T::handlePenReleasedEvent},
    MethodRow{"handlePenUpdateEvent", "(IZIIIIIIZI)V", &T::handlePenUpdateEvent},
    MethodRow{"handleKeyPressedEvent", "(IZIIIIZZ)V", &T::handleKeyPressedEvent},
    MethodRow{"handleKeyReleasedEvent", "(IZIIII)V", &T::handleKeyReleasedEvent},
    MethodRow{"handleCharEvent", "(III)V", &T::handleCharEvent},
    MethodRow{"handleWindowMovedEvent", "(II)V", &T::handleWindowMovedEvent},
    MethodRow{"handleWindowResizedEvent", "(II)V", &T::handleWindowResizedEvent},
    MethodRow{"handleDragEnterEvent", "()V", &T::handleDragEnterEvent},
    MethodRow{"startExternalDragText", "(Ljava/lang/String;)V", &T::startExternalDragText},
    MethodRow{"startExternalDragFile", "(Ljava/lang/String;)V", &T::startExternalDragFile},
    MethodRow{"handleDragOverEvent", "(IIIIZ)I", &T::handleDragOverEvent},
    MethodRow{"handleDragExitEvent", "()V", &T::handleDragExitEvent},
    MethodRow{"handleDropEvent", "(IIZ)I", &T::handleDropEvent},
    MethodRow{"handleActivatedEvent", "()V", &T::handleActivatedEvent},
    MethodRow{"handleDeactivatedEvent", "()V", &T::handleDeactivatedEvent},
    MethodRow{"handleWindowCloseRequestEvent", "()V", &T::handleWindowCloseRequestEvent},
    MethodRow{"handleWindowIconifiedEvent", "()V", &T::handleWindowIconifiedEvent},
    MethodRow{"handleWindowMaximizedEvent", "()V", &T::handleWindowMaximizedEvent},
    MethodRow{"handleWindowFullscreenEvent", "()V", nullptr},
    MethodRow{"handleWindowRestoredEvent", "()V", &T::handleWindowRestoredEvent},
    MethodRow{"handleDpiChanged", "(IIIIII)I", nullptr},
    ClassRow{"com/tenvol/graphics/cairo/CairoSurface", &T::cairoSurface},
    FieldRow{"mSurfacePtr", "J", &T::surfacePointer},
    ClassRow{"com/tenvol/desktop_windowing/Win32CairoSurface", &T::win32CairoSurface},
    FieldRow{"mDC", "J", &T::deviceContext},
};

} // namespace

const CallbackTable& callbacks() noexcept
{
    // The reference is to the table itself, not a copy, so one taken before the set-up sees the
    // values filled in later.
    return table;
}

void initCallbackTable(JNIEnv* env)
{
    // The class of the latest class row. It is null at the start, so the first row has to be a
    // class.
    jclass current = nullptr;
    for (const Row& row : rows) {
        if (const auto* type = std::get_if<ClassRow>(&row)) {
            // For example, the Runnable row stores its class in table.runnable and makes it
            // current; the next row then finds run with ()V in that class and stores the ID in
            // table.run.
            current = native::findClassOrExit(env, type->path);
            table.*(type->slot) = current;
        } else if (const auto* method = std::get_if<MethodRow>(&row)) {
            // The look-up comes before the slot is tested, so a presence-only method such as
            // handleDpiChanged still ends the process when it is missing.
            jmethodID id = native::findMethodOrExit(env, current, method->name, method->signature);
            if (method->slot)
                table.*(method->slot) = id;
        } else {
            // FieldRow is the only alternative left, so std::get cannot throw; a fourth kind of
            // row would need its own branch above.
            const auto& field = std::get<FieldRow>(row);
            table.*(field.slot) = native::findFieldOrExit(env, current, field.name, field.signature);
        }
    }
}

} // namespace windowing

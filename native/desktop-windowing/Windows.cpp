// The natives that make the library's windows and act on them: the creating natives of the titled
// and popup windows, the natives both of them carry, and those of Win32WindowHandle. All run on
// the event thread.
#include "native/common/JavaBoundary.h"
#include "native/desktop-windowing/CallbackTable.h"
#include "native/desktop-windowing/NativeDisplay.h"

#include <jni.h>

using windowing::currentDisplay;
using windowing::NativeDisplay;
using windowing::NativeWindow;
using windowing::WindowId;

namespace {

// The long that Java holds is the window id itself, not a pointer, so this is a plain cast. It
// says nothing about whether the window exists; that is for validWindow to find out.
WindowId idOf(jlong handle) noexcept
{
    return static_cast<WindowId>(handle);
}

// A window of the library: not 0 or 0xFFFF, with a record. nullptr for any other handle.
NativeWindow* validWindow(jlong handle) noexcept
{
    NativeDisplay* display = currentDisplay();
    // The display is tested first because the lookup below goes through it. A non-null result
    // therefore also proves that there is a display, and callers that get a record rely on this
    // when they use currentDisplay() without a test of their own.
    if (!display || handle == 0 || handle == 0xFFFF)
        return nullptr;
    return display->window(idOf(handle));
}

// Shared end of both creating natives, which differ only in the spec they build. Without a display
// the result is 0, the same value a caller sees when the window could not be made.
jlong createWindow(JNIEnv* env, jobject javaWindow, const windowing::WindowSpec& spec)
{
    NativeDisplay* display = currentDisplay();
    if (!display)
        return 0;
    return static_cast<jlong>(display->createWindow(env, javaWindow, spec));
}

void changeTitle(JNIEnv* env, jlong window, jstring title)
{
    NativeDisplay* display = currentDisplay();
    // This test also covers a missing display, so the lambda below may use display although it is
    // not tested by itself.
    if (!validWindow(window))
        return;
    native::guardedVoid(
        [&] {
            // A null title has no characters to convert, so it never reaches JniString and sets an
            // empty title instead.
            if (!title) {
                display->connection().setTitle(idOf(window), "");
                return;
            }
            const native::JniString text(env, title);
            display->connection().setTitle(idOf(window), std::string(text.utf8(), text.utf8Length()));
        },
        [](const base::core::String&) {});
}

// Asks the connection, not a record, so it takes an id that validWindow would refuse, and gives
// JNI_FALSE when there is no display. The test fixture's settle uses this native for its round
// trip to the server; an answer from cached data would take that away.
jboolean isZoomed(jlong window)
{
    NativeDisplay* display = currentDisplay();
    return display && display->connection().isMaximized(idOf(window)) ? JNI_TRUE : JNI_FALSE;
}

jboolean isIconic(jlong window)
{
    NativeDisplay* display = currentDisplay();
    return display && display->connection().isIconic(idOf(window)) ? JNI_TRUE : JNI_FALSE;
}

void setSizeHints(jlong window, jint minimumWidth, jint minimumHeight, jint maximumWidth, jint maximumHeight)
{
    if (NativeWindow* record = validWindow(window)) {
        // The record keeps both limits, while the connection is told only the minimum. A handle
        // without a record changes neither.
        record->minimumWidth = minimumWidth;
        record->minimumHeight = minimumHeight;
        record->maximumWidth = maximumWidth;
        record->maximumHeight = maximumHeight;
        record->hasSizeHints = true;
        currentDisplay()->connection().setMinimumSize(idOf(window), minimumWidth, minimumHeight);
    }
}

// The window's record goes along with its id, so a handle without one is dropped here. The tests
// use state 0 for normal, 1 for maximized, 2 for iconic and 3 for fullscreen.
void setWindowState(jlong window, jint state)
{
    if (NativeWindow* record = validWindow(window))
        windowing::setWindowState(currentDisplay()->connection(), idOf(window), *record, state);
}

void addOrRemoveCaptionArea(jlong window, jboolean remove, jint id, jint x, jint y, jint width, jint height)
{
    if (NativeWindow* record = validWindow(window))
        record->addOrRemoveCaptionArea(remove, id, x, y, width, height);
}

// Needs a display but no record, so unlike bringToFront it passes on whatever id it is given. The
// tests expect the window to become both active and topmost.
void activate(jlong window)
{
    if (NativeDisplay* display = currentDisplay())
        display->connection().activate(idOf(window));
}

void bringToFront(jlong window)
{
    if (!validWindow(window))
        return;
    windowing::DisplayConnection& connection = currentDisplay()->connection();
    // No raise is sent for a window that is already in the foreground.
    if (!connection.isForeground(idOf(window)))
        connection.raise(idOf(window));
}

} // namespace

// The natives that the titled and the popup window classes both declare.
#define TENVOL_TOP_LEVEL_WINDOW_NATIVES(prefix)                                                              \
    JNIEXPORT void JNICALL prefix##changeTitle(JNIEnv* env, jobject, jlong window, jstring title)            \
    {                                                                                                        \
        changeTitle(env, window, title);                                                                     \
    }                                                                                                        \
    JNIEXPORT jboolean JNICALL prefix##IsZoomed(JNIEnv*, jobject, jlong window)                              \
    {                                                                                                        \
        return isZoomed(window);                                                                             \
    }                                                                                                        \
    JNIEXPORT jboolean JNICALL prefix##IsIconic(JNIEnv*, jobject, jlong window)                              \
    {                                                                                                        \
        return isIconic(window);                                                                             \
    }                                                                                                        \
    JNIEXPORT void JNICALL prefix##setSizeHints(JNIEnv*, jobject, jlong window, jint minimumWidth,           \
                                                jint minimumHeight, jint maximumWidth, jint maximumHeight)   \
    {                                                                                                        \
        setSizeHints(window, minimumWidth, minimumHeight, maximumWidth, maximumHeight);                      \
    }                                                                                                        \
    JNIEXPORT void JNICALL prefix##setWindowState(JNIEnv*, jobject, jlong window, jint state)                \
    {                                                                                                        \
        setWindowState(window, state);                                                                       \
    }                                                                                                        \
    JNIEXPORT void JNICALL prefix##addOrRemoveCaptionArea(JNIEnv*, jobject, jlong window, jboolean remove,   \
                                                          jint id, jint x, jint y, jint width, jint height)  \
    {                                                                                                        \
        addOrRemoveCaptionArea(window, remove, id, x, y, width, height);                                     \
    }                                                                                                        \
    JNIEXPORT void JNICALL prefix##activate(JNIEnv*, jobject, jlong window)                                  \
    {                                                                                                        \
        activate(window);                                                                                    \
    }                                                                                                        \
    JNIEXPORT void JNICALL prefix##bringToFront(JNIEnv*, jobject, jlong window)                              \
    {                                                                                                        \
        bringToFront(window);                                                                                \
    }                                                                                                        \
    /* There is no pointer feedback to draw. */                                                              \
    JNIEXPORT void JNICALL prefix##renderPointerGesture(JNIEnv*, jobject, jlong, jint, jint, jint, jint) {}  \
    JNIEXPORT void JNICALL prefix##renderPointerTether(JNIEnv*, jobject, jlong, jint, jboolean, jint, jint) {}

extern "C" {

// Each use defines ten exported functions: eight forward to the helpers above and two do nothing.
// JNI finds a native by its name, so the prefix must spell package and class exactly, with _1 for
// the underscore in desktop_windowing, and end in the underscore that separates class and method.
TENVOL_TOP_LEVEL_WINDOW_NATIVES(Java_com_tenvol_desktop_1windowing_Win32TitledWindowHandle_)
TENVOL_TOP_LEVEL_WINDOW_NATIVES(Java_com_tenvol_desktop_1windowing_Win32PopupWindowHandle_)

JNIEXPORT jlong JNICALL Java_com_tenvol_desktop_1windowing_Win32PopupWindowHandle_create(
    JNIEnv* env, jobject self, jlong, jint x, jint y, jint width, jint height, jint, jint, jint,
    jboolean openGl)
{
    // A popup has no parent (0) and is never made maximized. The unnamed arguments, a long and
    // three ints, belong to the Java signature and are not used. Comparing with JNI_TRUE turns
    // Java's byte-sized flag into a bool.
    return createWindow(env, self,
                        {windowing::WindowKind::popup, {x, y, width, height}, 0, false, openGl == JNI_TRUE});
}

JNIEXPORT jlong JNICALL Java_com_tenvol_desktop_1windowing_Win32TitledWindowHandle_create(
    JNIEnv* env, jobject self, jobject parent, jlong, jint x, jint y, jint width, jint height, jint,
    jboolean maximized, jboolean openGl)
{
    // The parent comes as a Java object, and its id is read from the long field that the callback
    // table names, so the table must be filled before a parent is passed. GetLongField may not be
    // given null, hence the separate 0 for no parent.
    const WindowId parentId =
        parent ? static_cast<WindowId>(env->GetLongField(parent, windowing::callbacks().windowId)) : 0;
    return createWindow(env, self,
                        {windowing::WindowKind::titled,
                         {x, y, width, height},
                         parentId,
                         maximized == JNI_TRUE,
                         openGl == JNI_TRUE});
}

JNIEXPORT void JNICALL Java_com_tenvol_desktop_1windowing_Win32WindowHandle_dispose(JNIEnv* env, jobject,
                                                                                    jlong window)
{
    // Unlike show and hide, this goes to the display itself, which is also where the window
    // records are looked up.
    if (NativeDisplay* display = currentDisplay())
        display->disposeWindow(env, idOf(window));
}

JNIEXPORT void JNICALL Java_com_tenvol_desktop_1windowing_Win32WindowHandle_show(JNIEnv*, jobject,
                                                                                 jlong window)
{
    if (NativeDisplay* display = currentDisplay())
        display->connection().show(idOf(window));
}

JNIEXPORT void JNICALL Java_com_tenvol_desktop_1windowing_Win32WindowHandle_hide(JNIEnv*, jobject,
                                                                                 jlong window)
{
    // Hiding unmaps the window without destroying it, so its id stays valid until dispose.
    if (NativeDisplay* display = currentDisplay())
        display->connection().hide(idOf(window));
}

JNIEXPORT void JNICALL Java_com_tenvol_desktop_1windowing_Win32WindowHandle_setWindowPos(
    JNIEnv*, jobject, jlong window, jint x, jint y, jint width, jint height, jboolean move, jboolean resize)
{
    // The whole rectangle is always handed over, and the two flags say which half of it counts. A
    // window at 120, 90 of 320 × 240 that is given 60, 70, 1, 1 with only move set goes to 60, 70
    // and keeps its 320 × 240.
    if (NativeDisplay* display = currentDisplay())
        display->connection().moveResize(idOf(window), windowing::Rectangle{x, y, width, height},
                                         move == JNI_TRUE, resize == JNI_TRUE);
}

} // extern "C"

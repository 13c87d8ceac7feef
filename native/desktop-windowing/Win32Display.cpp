// The natives of Win32Display (the display, its event thread, runnables, screens, the pointer and
// the touch keyboard) and the cursor natives of Win32WindowHandle.
#include "native/common/Handle.h"
#include "native/common/JavaBoundary.h"
#include "native/desktop-windowing/NativeDisplay.h"

#include <jni.h>

#include <cstdint>
#include <vector>

using windowing::currentDisplay;
using windowing::NativeDisplay;

namespace {

// The registered cursors: entry i is style 26 + i; 0 where the file could not be loaded.
std::vector<std::uint64_t> registeredCursors;
// The cursor's show count: shown while it is 0 or more.
int cursorShowCount = 0;

} // namespace

extern "C" {

// Opens the connection, builds the display on it and returns its address as the handle that the
// Java side passes back to processEvents and waitForNativeThreadToBeInitialized. A result of 0
// means there is no display.
JNIEXPORT jlong JNICALL Java_com_tenvol_desktop_1windowing_Win32Display_create(JNIEnv* env, jobject self)
{
    return native::guarded(
        jlong{0},
        [&] {
            std::unique_ptr<windowing::DisplayConnection> connection = windowing::DisplayConnection::open();
            if (!connection) {
                windowing::throwWindowingError(env, "Could not open display");
                return jlong{0};
            }
            // A raw pointer, because the display must outlive this call: the returned handle
            // refers to it.
            auto* display = new NativeDisplay(std::move(connection));
            // The screens go to the Java object before the handle is returned, so this needs no
            // running event loop.
            display->reportScreens(env, self);
            return native::toHandle(display);
        },
        [env](const base::core::String& message) {
            windowing::throwWindowingError(env, message.toUtf8().c_str());
        });
}

JNIEXPORT void JNICALL Java_com_tenvol_desktop_1windowing_Win32Display_processEvents(JNIEnv* env,
                                                                                     jobject self,
                                                                                     jlong display)
{
    // Uses the handle rather than currentDisplay(), and without a null check, so it must be a
    // non-zero result of create. The calling thread becomes the event thread and stays in here
    // while the loop runs.
    native::fromHandle<NativeDisplay>(display)->processEvents(env, self);
}

JNIEXPORT void JNICALL Java_com_tenvol_desktop_1windowing_Win32Display_waitForNativeThreadToBeInitialized(
    JNIEnv*, jobject, jlong display)
{
    // Blocks the caller until the event loop is ready, so processEvents has to run on a different
    // thread. The handle must be non-zero here too.
    native::fromHandle<NativeDisplay>(display)->waitUntilInitialized();
}

JNIEXPORT void JNICALL Java_com_tenvol_desktop_1windowing_Win32Display_asyncExecOnNativeEventThreadImpl(
    JNIEnv* env, jobject, jobject runnable)
{
    // Without a display the runnable would never run, so the caller gets an error instead of
    // silence.
    if (NativeDisplay* display = currentDisplay())
        display->post(env, runnable);
    else
        windowing::throwWindowingError(env, "Could not post async message to event loop thread");
}

JNIEXPORT void JNICALL Java_com_tenvol_desktop_1windowing_Win32Display_setCursorPos(JNIEnv*, jobject, jint x,
                                                                                    jint y)
{
    // With no current display the request is dropped without an error.
    if (NativeDisplay* display = currentDisplay())
        display->connection().warpPointer(x, y);
}

// The style argument is ignored: a cursor's style follows from the order of registration alone, so
// the third call defines style 28 (26 + 2).
JNIEXPORT void JNICALL Java_com_tenvol_desktop_1windowing_Win32Display_registerMouseCursorStyle(JNIEnv* env,
                                                                                                jobject, jint,
                                                                                                jstring path,
                                                                                                jint, jint)
{
    native::guardedVoid(
        [&] {
            const native::JniString file(env, path);
            NativeDisplay* display = currentDisplay();
            // An entry is added even when there is no display, as 0; skipping it would shift every
            // later cursor to the wrong style.
            registeredCursors.push_back(display ? display->connection().loadCursorFile(file.utf8()) : 0);
        },
        [](const base::core::String&) {});
}

JNIEXPORT jboolean JNICALL Java_com_tenvol_desktop_1windowing_Win32Display_userInteractionModeIsTouch(JNIEnv*,
                                                                                                      jobject,
                                                                                                      jlong)
{
    return JNI_FALSE;
}

// There is no touch keyboard to start or close.
JNIEXPORT void JNICALL Java_com_tenvol_desktop_1windowing_Win32Display_showOnScreenKeyboard(JNIEnv*, jobject)
{
}
JNIEXPORT void JNICALL Java_com_tenvol_desktop_1windowing_Win32Display_hideOnScreenKeyboard(JNIEnv*, jobject)
{
}

JNIEXPORT void JNICALL Java_com_tenvol_desktop_1windowing_Win32WindowHandle_setCursor(JNIEnv*, jobject, jlong,
                                                                                      jint style)
{
    // The number of registered cursors goes along with the style because it bounds the registered
    // range: with three entries, styles 26 to 28 have one.
    if (NativeDisplay* display = currentDisplay())
        display->connection().showCursor(windowing::cursorForStyle(style, registeredCursors.size()),
                                         registeredCursors);
}

// Calls nest, and the count is shared by all windows, since the window argument is unused. From 0,
// two hides give -1 and -2; one show then gives -1, still hidden, and a second gives 0, visible
// again.
JNIEXPORT void JNICALL Java_com_tenvol_desktop_1windowing_Win32WindowHandle_showCursor(JNIEnv*, jobject,
                                                                                       jlong, jboolean show)
{
    const bool wasShown = cursorShowCount >= 0;
    // The count changes even without a display, so later calls still balance.
    cursorShowCount += show ? 1 : -1;
    const bool shown = cursorShowCount >= 0;
    NativeDisplay* display = currentDisplay();
    // Only a crossing between -1 and 0 reaches the display server; the nested calls in between
    // change nothing on the screen.
    if (display && shown != wasShown)
        display->connection().setCursorVisible(shown);
}

} // extern "C"

#pragma once

// The Java classes, methods and fields through which desktop-windowing reports to the application:
// looked up once by DesktopWindowing's init before any other native of the library runs, the
// classes kept as global references for the life of the process; read without a lock afterwards.
#include <jni.h>

namespace windowing {

struct CallbackTable
{
    jclass error = nullptr; // java.lang.Error, the library's exception
    jclass runnable = nullptr;
    jmethodID run = nullptr;

    jclass display = nullptr; // com.tenvol.windowing_system.Display
    jmethodID beginScreenEditing = nullptr;
    jmethodID addScreen = nullptr;
    jmethodID endScreenEditing = nullptr;

    jclass win32Display = nullptr;
    jmethodID handleUpdateClipboardContentsWithText = nullptr;
    jmethodID handleUpdateClipboardContentsWithFile = nullptr;
    jmethodID finishedDrop = nullptr;

    jclass windowHandle = nullptr; // Win32WindowHandle
    jfieldID windowId = nullptr;
    jmethodID handleWindowShownEvent = nullptr;
    jmethodID handleWindowHiddenEvent = nullptr;
    jmethodID handleWindowUserInteractionModeEvent = nullptr;

    jclass topLevelWindowHandle = nullptr; // Win32TopLevelWindowHandle
    jmethodID handleExposedEvent = nullptr;
    jmethodID handleMouseButtonPressedEvent = nullptr;
    jmethodID handleMouseButtonReleasedEvent = nullptr;
    jmethodID handleMouseMovedEvent = nullptr;
    jmethodID handleMouseWheelEvent = nullptr;
    jmethodID handleMouseEnterEvent = nullptr;
    jmethodID handleMouseExitEvent = nullptr;
    jmethodID handleTouchPressedEvent = nullptr;
    jmethodID handleTouchReleasedEvent = nullptr;
    jmethodID handleTouchUpdateEvent = nullptr;
    jmethodID handlePenPressedEvent = nullptr;
    jmethodID handlePenReleasedEvent = nullptr;
    jmethodID handlePenUpdateEvent = nullptr;
    jmethodID handleKeyPressedEvent = nullptr;
    jmethodID handleKeyReleasedEvent = nullptr;
    jmethodID handleCharEvent = nullptr;
    jmethodID handleWindowMovedEvent = nullptr;
    jmethodID handleWindowResizedEvent = nullptr;
    jmethodID handleDragEnterEvent = nullptr;
    jmethodID startExternalDragText = nullptr;
    jmethodID startExternalDragFile = nullptr;
    jmethodID handleDragOverEvent = nullptr;
    jmethodID handleDragExitEvent = nullptr;
    jmethodID handleDropEvent = nullptr;
    jmethodID handleActivatedEvent = nullptr;
    jmethodID handleDeactivatedEvent = nullptr;
    jmethodID handleWindowCloseRequestEvent = nullptr;
    jmethodID handleWindowIconifiedEvent = nullptr;
    jmethodID handleWindowMaximizedEvent = nullptr;
    jmethodID handleWindowRestoredEvent = nullptr;

    jclass cairoSurface = nullptr;
    jfieldID surfacePointer = nullptr; // CairoSurface.mSurfacePtr
    jclass win32CairoSurface = nullptr;
    jfieldID deviceContext = nullptr; // Win32CairoSurface.mDC
};

const CallbackTable& callbacks() noexcept;

// Performs the 46 look-ups in their order. A class, method or field that is missing ends the
// process with exit code 1 after "Could not find ..." on standard error. A second call repeats
// every look-up and replaces the kept values.
void initCallbackTable(JNIEnv* env);

// The name of the clipboard target that marks the application's own copies.
inline constexpr const char* internalClipboardFormat = "internalClipboardFormat";

} // namespace windowing

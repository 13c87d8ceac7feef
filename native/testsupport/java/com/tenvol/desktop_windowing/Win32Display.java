package com.tenvol.desktop_windowing;

import com.tenvol.testsupport.Recorder;
import com.tenvol.windowing_system.Display;

/** The display: its natives, declared as the application declares them, and its callbacks, recorded. */
public class Win32Display extends Display {
    static {
        System.loadLibrary("desktop-windowing");
    }

    native long create();
    native void processEvents(long display);
    static native void waitForNativeThreadToBeInitialized(long display);
    static native void asyncExecOnNativeEventThreadImpl(Runnable runnable);
    static native void setCursorPos(int x, int y);
    static native void registerMouseCursorStyle(int id, String path, int hotspotX, int hotspotY);
    static native boolean userInteractionModeIsTouch(long window);
    static native void showOnScreenKeyboard();
    static native void hideOnScreenKeyboard();
    static native boolean openClipboard(long window);
    static native boolean clearClipboard();
    static native boolean copyTextToClipboard(String text);
    static native void setClipboardToInternalFormat();
    static native boolean closeClipboard();
    static native int GetSystemMetrics(int index);
    static native void startDragAndDrop(long display, long unused, String text, String files, boolean touch);
    static native void finishedDrop(long display, long unused, int effect);

    public void handleUpdateClipboardContentsWithText(String text) {
        Recorder.record("text " + text);
    }

    public void handleUpdateClipboardContentsWithFile(String[] paths) {
        Recorder.record("files " + String.join("|", paths));
    }

    public void finishedDrop(int effect) {
        Recorder.record("finishedDrop " + effect);
    }
}

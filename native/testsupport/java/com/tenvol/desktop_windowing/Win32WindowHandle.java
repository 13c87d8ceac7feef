package com.tenvol.desktop_windowing;

import com.tenvol.testsupport.Recorder;

/** A window's Java object: its id, the natives every window has, and the callbacks, recorded. */
public class Win32WindowHandle {
    static {
        System.loadLibrary("desktop-windowing");
    }

    protected long mWindowId;

    public long windowId() {
        return mWindowId;
    }

    static native void dispose(long window);
    static native void show(long window);
    static native void hide(long window);
    static native void setWindowPos(long window, int x, int y, int width, int height, boolean move, boolean resize);
    static native void setCursor(long window, int style);
    static native void showCursor(long window, boolean show);

    protected void record(String line) {
        Recorder.record(line + " " + mWindowId);
    }

    public void handleWindowShownEvent() {
        record("shown");
    }

    public void handleWindowHiddenEvent() {
        record("hidden");
    }

    public void handleWindowUserInteractionModeEvent(boolean touch) {
        record("touchMode " + touch);
    }
}

package com.tenvol.desktop_windowing;

/** A popup window: its natives, declared as the application declares them. */
public class Win32PopupWindowHandle extends Win32TopLevelWindowHandle {
    /** Makes the window and keeps its id; 0 when it could not be made. */
    public long createWindow(int x, int y, int width, int height, boolean openGl) {
        mWindowId = create(0L, x, y, width, height, 0, 0, 0, openGl);
        return mWindowId;
    }

    native long create(long unused, int x, int y, int width, int height, int unused2, int unused3, int unused4,
            boolean openGl);
    static native void changeTitle(long window, String title);
    static native boolean IsZoomed(long window);
    static native boolean IsIconic(long window);
    static native void setSizeHints(long window, int minimumWidth, int minimumHeight, int maximumWidth,
            int maximumHeight);
    static native void setWindowState(long window, int state);
    static native void addOrRemoveCaptionArea(long window, boolean remove, int id, int x, int y, int width,
            int height);
    static native void activate(long window);
    static native void bringToFront(long window);
    static native void renderPointerGesture(long window, int pointer, int gesture, int x, int y);
    static native void renderPointerTether(long window, int pointer, boolean enable, int x, int y);
}

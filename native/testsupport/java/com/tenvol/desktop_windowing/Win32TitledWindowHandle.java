package com.tenvol.desktop_windowing;

/** A titled top-level window: its natives, declared as the application declares them. */
public class Win32TitledWindowHandle extends Win32TopLevelWindowHandle {
    /** Makes the window and keeps its id; 0 when it could not be made. */
    public long createWindow(Win32WindowHandle parent, int x, int y, int width, int height, boolean maximized,
            boolean openGl) {
        mWindowId = create(parent, 0L, x, y, width, height, 0, maximized, openGl);
        return mWindowId;
    }

    native long create(Win32WindowHandle parent, long unused, int x, int y, int width, int height, int unused2,
            boolean maximized, boolean openGl);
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

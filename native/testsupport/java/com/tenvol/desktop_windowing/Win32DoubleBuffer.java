package com.tenvol.desktop_windowing;

/** The blits of pixel buffers to windows: the natives, declared as the application declares them. */
public final class Win32DoubleBuffer {
    static {
        System.loadLibrary("desktop-windowing");
    }

    private Win32DoubleBuffer() {}

    static native void blitToScreenNative(long bitmap, long window, int x, int y, int width, int height);
    static native void blitToScreenWithAlphaNative(long bitmap, long window, int x, int y, int width, int height);
}

package com.tenvol.desktop_windowing;

import java.nio.ByteBuffer;

/** Pixel buffers that windows are drawn from: the natives, declared as the application declares them. */
public final class Win32DIBSectionMemoryBlock {
    static {
        System.loadLibrary("desktop-windowing");
    }

    private Win32DIBSectionMemoryBlock() {}

    static native ByteBuffer createNative(long window, int width, int height);
    static native long getLastHBitmapNative();
    static native boolean releaseNative(long bitmap);
}

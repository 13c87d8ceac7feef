package com.tenvol.graphics.cairo;

/** The natives of CairoImageSurface, declared as the application declares them. */
public final class CairoImageSurface {
    static {
        System.loadLibrary("canvas-bridge");
    }

    private CairoImageSurface() {}

    static native long createFromPngFile(String path);
    static native long createFromPngStreamNative(java.io.InputStream stream);
    static native int getWidth(long surface);
    static native int getHeight(long surface);
}

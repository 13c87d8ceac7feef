package com.tenvol.graphics.cairo;

/** The natives of CairoBitmapSurface, declared as the application declares them. */
public final class CairoBitmapSurface {
    static {
        System.loadLibrary("canvas-bridge");
    }

    private CairoBitmapSurface() {}

    static native int strideForWidthNative(int format, int width);
    static native long create(java.nio.ByteBuffer buffer, int width, int height, int stride, int format);
    static native long createForAddress(long address, int width, int height, int stride, int format);
}

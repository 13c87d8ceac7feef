package com.tenvol.graphics;

import java.nio.ByteBuffer;

/** The natives of Bitmap, declared as the application declares them. */
public final class Bitmap {
    static {
        System.loadLibrary("bitmap-kernels");
    }

    private Bitmap() {}

    static native void convolute(ByteBuffer destination, ByteBuffer source, int width, int height, int stride,
            int kernelWidth, int kernelHeight, int shift, short[] kernel, int mode, int originX, int originY,
            float gamma);

    static native void shiftArea(ByteBuffer buffer, int dx, int dy, int width, int height, int stride, int rows);
}

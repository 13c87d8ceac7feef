package com.tenvol.graphics.cairo;

/** The natives of CairoSVGImage, declared as the application declares them. */
public final class CairoSVGImage {
    static {
        System.loadLibrary("canvas-bridge");
    }

    private CairoSVGImage() {}

    static native long loadSvgWithFilePath(String path);
    static native long loadSvgWithData(byte[] data);
    static native int getWidth(long image);
    static native int getHeight(long image);
    static native void dispose(long image);
    static native void render(long image, long cr);
}

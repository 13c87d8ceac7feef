package com.tenvol.graphics.cairo;

/** The natives of CairoPdfSurface, declared as the application declares them. */
public final class CairoPdfSurface {
    static {
        System.loadLibrary("canvas-bridge");
    }

    private CairoPdfSurface() {}

    static native long create(String path, double width, double height);
}

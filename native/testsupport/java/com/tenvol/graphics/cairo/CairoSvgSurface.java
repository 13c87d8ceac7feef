package com.tenvol.graphics.cairo;

/** The natives of CairoSvgSurface, declared as the application declares them. */
public final class CairoSvgSurface {
    static {
        System.loadLibrary("canvas-bridge");
    }

    private CairoSvgSurface() {}

    static native long create(String path, double width, double height);
}

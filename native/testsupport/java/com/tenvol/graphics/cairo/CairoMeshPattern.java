package com.tenvol.graphics.cairo;

/** The natives of CairoMeshPattern, declared as the application declares them. */
public final class CairoMeshPattern {
    static {
        System.loadLibrary("canvas-bridge");
    }

    private CairoMeshPattern() {}

    static native long createMeshPattern();
    static native void beginPatch(long pattern);
    static native void endPatch(long pattern);
    static native void moveTo(long pattern, double x, double y);
    static native void lineTo(long pattern, double x, double y);
    static native void curveTo(long pattern, double x1, double y1, double x2, double y2, double x3, double y3);
    static native void setCornerColor(long pattern, int corner, double red, double green, double blue, double alpha);
}

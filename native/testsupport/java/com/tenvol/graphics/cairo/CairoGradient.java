package com.tenvol.graphics.cairo;

/** The natives of CairoGradient, declared as the application declares them. */
public final class CairoGradient {
    static {
        System.loadLibrary("canvas-bridge");
    }

    private CairoGradient() {}

    static native long createLinearGradientPattern(double x0, double y0, double x1, double y1);
    static native void addColorStopRGB(long pattern, double offset, double red, double green, double blue);
    static native void addColorStopRGBA(long pattern, double offset, double red, double green, double blue,
            double alpha);
}

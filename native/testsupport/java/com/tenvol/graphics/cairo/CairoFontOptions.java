package com.tenvol.graphics.cairo;

/** The natives of CairoFontOptions, declared as the application declares them. */
public final class CairoFontOptions {
    static {
        System.loadLibrary("canvas-bridge");
    }

    private CairoFontOptions() {}

    static native long createDefault();
    static native void setAntialiasMode(long options, int mode);
    static native void setHintMetrics(long options, int value);
    static native void setHintStyle(long options, int style);
    static native void setSubPixelOrder(long options, int order);
}

package com.tenvol.graphics.cairo;

/** The natives of CairoPattern, declared as the application declares them. */
public final class CairoPattern {
    static {
        System.loadLibrary("canvas-bridge");
    }

    private CairoPattern() {}

    static native void dispose(long pattern);
}

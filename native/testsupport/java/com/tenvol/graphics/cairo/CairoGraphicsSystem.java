package com.tenvol.graphics.cairo;

/** The natives of CairoGraphicsSystem, declared as the application declares them. */
public final class CairoGraphicsSystem {
    static {
        System.loadLibrary("canvas-bridge");
    }

    private CairoGraphicsSystem() {}

    static native long getToyFontFace();
}

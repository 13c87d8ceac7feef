package com.tenvol.graphics.cairo;

/** A copied path. */
public final class CairoPath {
    static {
        System.loadLibrary("canvas-bridge");
    }

    private CairoPath() {}

    static native void dispose(long path);
}

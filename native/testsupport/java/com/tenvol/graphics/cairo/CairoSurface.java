package com.tenvol.graphics.cairo;

/** The natives of CairoSurface, declared as the application declares them. */
public class CairoSurface {
    static {
        System.loadLibrary("canvas-bridge");
    }

    protected CairoSurface() {}

    /** The surface's handle, which desktop-windowing reads. */
    long mSurfacePtr;

    static native void dispose(long surface);
    static native void flush(long surface);
    static native void markDirty(long surface);
    static native void markDirtyRect(long surface, int x, int y, int width, int height);
}

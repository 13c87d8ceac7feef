package com.tenvol.desktop_windowing;

import com.tenvol.graphics.cairo.CairoSurface;

/** A surface drawn into a window: its natives, and the device context field they write. */
public class Win32CairoSurface extends CairoSurface {
    static {
        System.loadLibrary("desktop-windowing");
    }

    long mDC;

    native void init(long window);
    native void initFromDC(long deviceContext);
    static native int dispose(long window, long deviceContext);
}

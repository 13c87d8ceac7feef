package com.tenvol.desktop_windowing;

/** The initialising native of desktop-windowing, declared as the application declares it. */
public final class DesktopWindowing {
    static {
        System.loadLibrary("desktop-windowing");
    }

    private DesktopWindowing() {}

    static native void init();
}

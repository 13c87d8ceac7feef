package com.tenvol.desktop_windowing;

/** Font faces by name: the native, declared as the application declares it. */
public final class Win32CairoFont {
    static {
        System.loadLibrary("desktop-windowing");
    }

    private Win32CairoFont() {}

    static native long create(String faceName);
}

package com.tenvol.desktop_windowing;

/** A surface drawn into a window: the device context field that desktop-windowing reads. */
public class Win32CairoSurface {
    long mDC;
}

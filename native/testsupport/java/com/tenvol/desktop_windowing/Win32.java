package com.tenvol.desktop_windowing;

/** Device contexts and the last error: the natives, declared as the application declares them. */
public final class Win32 {
    static {
        System.loadLibrary("desktop-windowing");
    }

    private Win32() {}

    static native long GetDC(long window);
    static native int ReleaseDC(long window, long deviceContext);
    static native int SwapBuffers(long deviceContext);
    static native int GetLastError();
}

package com.tenvol.native_platform;

/** The natives of WindowsPlatform, declared as the application declares them. */
public final class WindowsPlatform {
    static {
        System.loadLibrary("native-platform");
    }

    private WindowsPlatform() {}

    static native boolean SetProcessDpiAwareness(int unused);
}

package com.tenvol.native_platform;

/** The natives of Platform, declared as the application declares them. */
public final class Platform {
    static {
        System.loadLibrary("native-platform");
    }

    private Platform() {}

    static native long getProcessMemoryUsage();

    static native boolean initThreadForBackgroundIONative();

    static native void simulateCrashInNativeCode();

    static native String getNativeComputerName();
}

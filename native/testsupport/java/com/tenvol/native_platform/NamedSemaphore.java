package com.tenvol.native_platform;

/** The natives of NamedSemaphore, declared as the application declares them. */
public final class NamedSemaphore {
    static {
        System.loadLibrary("native-platform");
    }

    private NamedSemaphore() {}

    static native long createServerNative(String name, int initialCount);

    static native long createClientNative(String name);

    static native void dispose(long handle);

    static native void aquire(long handle);

    static native boolean tryAquire(long handle);

    static native boolean timedAquire(long handle, double seconds);

    static native boolean release(long handle, int count);
}

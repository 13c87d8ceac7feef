package com.tenvol.native_platform;

/** The natives of NativeMemoryInputStream, declared as the application declares them. */
public final class NativeMemoryInputStream {
    static {
        System.loadLibrary("native-platform");
    }

    private NativeMemoryInputStream() {}

    static native long init(long stream);

    static native void dispose(long handle);

    static native int read(long handle);

    static native int read(long handle, byte[] array, int offset, int length);
}

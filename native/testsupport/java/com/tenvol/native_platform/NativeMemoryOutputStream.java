package com.tenvol.native_platform;

/** The natives of NativeMemoryOutputStream, declared as the application declares them. */
public final class NativeMemoryOutputStream {
    static {
        System.loadLibrary("native-platform");
    }

    private NativeMemoryOutputStream() {}

    static native long init(int firstChunkCapacity, int growthPercentage, int maximumChunkCapacity);

    static native void dispose(long handle);

    static native void write(long handle, int value);

    static native void write(long handle, byte[] array, int offset, int length);

    static native long getTotalNativeMemoryAllocated();
}

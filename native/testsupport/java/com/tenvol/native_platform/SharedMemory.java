package com.tenvol.native_platform;

import java.nio.ByteBuffer;

/** The natives of SharedMemory, declared as the application declares them. */
public final class SharedMemory {
    static {
        System.loadLibrary("native-platform");
    }

    private SharedMemory() {}

    static native long createServerNative(String name, long size);

    static native long createClientNative(String name, long size);

    static native ByteBuffer getByteBuffer(long handle);

    static native void destroy(long handle);
}

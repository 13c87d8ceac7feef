package com.tenvol.native_platform;

import java.nio.ByteBuffer;

/** The natives of NativeMemoryBlock, declared as the application declares them. */
public final class NativeMemoryBlock {
    static {
        System.loadLibrary("native-platform");
    }

    private NativeMemoryBlock() {}

    static native long allocateMemory(int size);

    static native ByteBuffer allocateByteBuffer(long address, int size);

    static native void free(long address);
}

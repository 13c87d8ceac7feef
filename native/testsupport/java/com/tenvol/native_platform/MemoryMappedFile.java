package com.tenvol.native_platform;

/** The natives of MemoryMappedFile, declared as the application declares them. */
public final class MemoryMappedFile {
    static {
        System.loadLibrary("native-platform");
    }

    private MemoryMappedFile() {}

    static native long mapFile(String path, boolean writable);

    static native long getAddress(long handle);

    static native long getLength(long handle);

    static native boolean unmap(long handle);
}

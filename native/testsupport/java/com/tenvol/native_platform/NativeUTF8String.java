package com.tenvol.native_platform;

/** The natives of NativeUTF8String, declared as the application declares them. */
public final class NativeUTF8String {
    static {
        System.loadLibrary("native-platform");
    }

    private NativeUTF8String() {}

    static native long create(byte[] utf8);

    static native void dispose(long handle);

    static native int compare(long a, int lengthA, long b, int lengthB);

    static native int compareIgnoreCase(long a, int lengthA, long b, int lengthB);
}

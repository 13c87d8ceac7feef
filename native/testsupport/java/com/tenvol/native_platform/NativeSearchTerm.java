package com.tenvol.native_platform;

/** The natives of NativeSearchTerm, declared as the application declares them. */
public final class NativeSearchTerm {
    static {
        System.loadLibrary("native-platform");
    }

    private NativeSearchTerm() {}

    static native long create(String term, String variantA, String variantB);

    static native void dispose(long handle);

    static native boolean isContainedIn(long handle, long text, int length);

    static native boolean isContainedInIgnoreCase(long handle, long text, int length);

    static native boolean isContainedAsWordIn(long handle, long text, int length);
}

package com.tenvol.graphics.cairo.freetype;

/** The natives of FontBridge, declared as the application declares them. */
public final class FontBridge {
    static {
        System.loadLibrary("font-bridge");
    }

    private FontBridge() {}

    static native void init();
    static native long loadFontFaceWithPath(String path);
    static native long loadFontFaceWithData(byte[] data);
}

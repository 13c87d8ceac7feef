package com.tenvol.graphics.cairo;

/** The natives of CairoScaledFont, declared as the application declares them. */
public final class CairoScaledFont {
    static {
        System.loadLibrary("canvas-bridge");
    }

    private CairoScaledFont() {}

    static native long create(long face, long options, double size);
    static native com.tenvol.graphics.FontExtents getFontExtents(long font);
    static native com.tenvol.graphics.TextExtents getTextExtents(long font, String text);
    static native void dispose(long font);
}

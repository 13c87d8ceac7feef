package com.tenvol.native_platform;

import java.nio.ByteBuffer;

/** The natives of NativeMath, declared as the application declares them. */
public final class NativeMath {
    static {
        System.loadLibrary("native-platform");
    }

    private NativeMath() {}

    static native void convertI8ToShort(ByteBuffer source, short[] target, int count);

    static native void convertI16LEToShort(ByteBuffer source, short[] target, int count);

    static native void convertI24LEToShort(ByteBuffer source, short[] target, int count);

    static native void convertI32LEToShort(ByteBuffer source, short[] target, int count);

    static native void convertF32LEToShort(ByteBuffer source, short[] target, int count);

    static native void calculateWaveformMinMaxPairsMono(float[] samples, int pairCount, ByteBuffer output,
            double start, double step);
}

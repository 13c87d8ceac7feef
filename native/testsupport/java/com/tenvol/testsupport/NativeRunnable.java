package com.tenvol.testsupport;

/** A runnable whose run calls back into the test program (invoke is registered by the test). */
public final class NativeRunnable implements Runnable {
    private final long token;

    public NativeRunnable(long token) {
        this.token = token;
    }

    @Override
    public void run() {
        invoke(token);
    }

    static native void invoke(long token);
}

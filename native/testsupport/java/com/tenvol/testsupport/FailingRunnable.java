package com.tenvol.testsupport;

/** A runnable that throws. */
public final class FailingRunnable implements Runnable {
    @Override
    public void run() {
        throw new IllegalStateException("runnable failed on purpose");
    }
}

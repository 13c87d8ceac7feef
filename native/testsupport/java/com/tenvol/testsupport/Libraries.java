package com.tenvol.testsupport;

/** Loads native libraries by path through the application's class loader, as the stubs load theirs. */
public final class Libraries {
    private Libraries() {}

    static void load(String path) {
        System.load(path);
    }
}

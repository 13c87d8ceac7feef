// The application's main class without a main method, for the launcher's test of that failure.
package com.tenvol.kvl.app;

public final class KavelMainApplication {
    public static void start(String[] args) {
    }
}

package com.tenvol.native_platform;

/** The natives of WindowsRegistry, declared as the application declares them. */
public final class WindowsRegistry {
    static {
        System.loadLibrary("native-platform");
    }

    private WindowsRegistry() {}

    static native String readRegistryStringValue(int rootKey, String subKey, String valueName);
}

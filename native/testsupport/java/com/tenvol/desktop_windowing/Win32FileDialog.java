package com.tenvol.desktop_windowing;

import com.tenvol.testsupport.Recorder;

/** A file or folder dialog: its native, declared as the application declares it, and its callbacks, recorded. */
public class Win32FileDialog {
    static {
        System.loadLibrary("desktop-windowing");
    }

    native void showNative(long unused, long owner, String title, boolean save, boolean multiple, boolean folder,
            String initialDirectory, String initialFile, String defaultExtension, String filter, int lastValue);

    public void handleFileSelection(String[] paths) {
        Recorder.record("handleFileSelection " + String.join("|", paths));
    }

    public void handleCancel() {
        Recorder.record("handleCancel");
    }
}

package com.tenvol.windowing_system;

import com.tenvol.testsupport.Recorder;

/** The screen callbacks of the application's display, recorded. */
public class Display {
    public void beginScreenEditing() {
        Recorder.record("beginScreenEditing");
    }

    public void addScreen(boolean primary, int x, int y, int width, int height, double effectiveDpi, double rawDpi,
            double scale) {
        Recorder.record("addScreen " + primary + " " + x + " " + y + " " + width + " " + height + " " + effectiveDpi
                + " " + rawDpi + " " + scale);
    }

    public void endScreenEditing() {
        Recorder.record("endScreenEditing");
    }
}

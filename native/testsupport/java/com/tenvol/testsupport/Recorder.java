package com.tenvol.testsupport;

import java.util.ArrayList;
import java.util.List;

/** What the stubs' callbacks were called with, one line a call, for the tests to take. */
public final class Recorder {
    private static final List<String> lines = new ArrayList<>();

    private Recorder() {}

    public static synchronized void record(String line) {
        lines.add(line);
    }

    /** The lines recorded since the last call, each ended by a line feed. */
    public static synchronized String take() {
        StringBuilder text = new StringBuilder();
        for (String line : lines) {
            text.append(line).append('\n');
        }
        lines.clear();
        return text.toString();
    }
}

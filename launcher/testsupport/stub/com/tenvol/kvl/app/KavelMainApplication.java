// The application's main class as the launcher's tests install it: records what it was started
// with, then acts as KAVEL_STUB_MODE says.
//
//   record file (KAVEL_STUB_RECORD), UTF-8 lines: "arg " + each argument of main, "option " +
//   each option of the virtual machine, "dir " + the current directory; then per mode:
//   (unset)  returns
//   thread   starts a non-daemon thread that appends "thread done" after a second, and returns
//   throw    starts the child "sleep 300", appends "child " + its process id, and throws
//   wait     waits (at most a minute) for the file KAVEL_STUB_RELEASE, then returns
package com.tenvol.kvl.app;

import java.lang.management.ManagementFactory;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;

public final class KavelMainApplication {
    static void append(String line) throws Exception {
        Files.writeString(Path.of(System.getenv("KAVEL_STUB_RECORD")), line + "\n", StandardCharsets.UTF_8,
            StandardOpenOption.CREATE, StandardOpenOption.APPEND);
    }

    public static void main(String[] args) throws Exception {
        StringBuilder text = new StringBuilder();
        for (String arg : args)
            text.append("arg ").append(arg).append('\n');
        for (String option : ManagementFactory.getRuntimeMXBean().getInputArguments())
            text.append("option ").append(option).append('\n');
        text.append("dir ").append(System.getProperty("user.dir"));
        append(text.toString());
        String mode = System.getenv("KAVEL_STUB_MODE");
        if ("thread".equals(mode)) {
            new Thread(() -> {
                try {
                    Thread.sleep(1000);
                    append("thread done");
                } catch (Exception e) {
                    throw new RuntimeException(e);
                }
            }).start();
        } else if ("throw".equals(mode)) {
            Process child = new ProcessBuilder("sleep", "300").start();
            append("child " + child.pid());
            throw new IllegalStateException("the stub fails");
        } else if ("wait".equals(mode)) {
            Path release = Path.of(System.getenv("KAVEL_STUB_RELEASE"));
            long deadline = System.nanoTime() + 60_000_000_000L;
            while (!Files.exists(release) && System.nanoTime() < deadline)
                Thread.sleep(20);
        }
    }
}

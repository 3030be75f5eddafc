// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;

/** Whether a standard stream is a terminal, each on its own (System.console() needs all of them). */
final class Terminal {

    private Terminal() {
    }

    /** @param fd 1 for stdout, 2 for stderr */
    static boolean isTerminal(int fd) {
        try {
            String target = Files.readSymbolicLink(Path.of("/proc/self/fd/" + fd)).toString();
            return target.startsWith("/dev/pts/") || target.startsWith("/dev/tty") || target.equals("/dev/console");
        } catch (IOException | UnsupportedOperationException e) {
            return false;
        }
    }

    /** What a terminal of unknown size is taken to be, as dpkg takes it. */
    static final int DEFAULT_WIDTH = 80;

    /**
     * The width a table must fit: {@code COLUMNS} when it is set, else the
     * terminal's when stdout is one, else no limit (0).
     */
    static int width(boolean outTerminal) {
        int columns = positive(System.getenv("COLUMNS"));
        if (columns > 0 || !outTerminal) {
            return columns;
        }
        // The JDK has no call for a terminal's size; stty asks the kernel.
        try {
            Process stty = new ProcessBuilder("stty", "size").redirectInput(new File("/dev/tty"))
                    .redirectError(ProcessBuilder.Redirect.DISCARD).start();
            String size = new String(stty.getInputStream().readAllBytes(), StandardCharsets.US_ASCII).trim();
            if (stty.waitFor() == 0 && size.indexOf(' ') > 0) {
                columns = positive(size.substring(size.indexOf(' ') + 1));
            }
        } catch (IOException e) {
            columns = 0;
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            columns = 0;
        }
        return columns > 0 ? columns : DEFAULT_WIDTH;
    }

    private static int positive(String text) {
        if (text == null || text.isEmpty() || text.length() > 6) {
            return 0;
        }
        for (int i = 0; i < text.length(); i++) {
            if (text.charAt(i) < '0' || text.charAt(i) > '9') {
                return 0;
            }
        }
        return Integer.parseInt(text);
    }
}

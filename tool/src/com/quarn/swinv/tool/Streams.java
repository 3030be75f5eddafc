package com.quarn.swinv.tool;

import java.io.PrintStream;

/**
 * Where a command writes: results to {@code out}, progress and messages to
 * {@code err}. {@code interactive} is true when the tool runs on a terminal,
 * where progress is shown without being asked for.
 */
record Streams(PrintStream out, PrintStream err, boolean interactive) {

    /** Prints a message of the tool's own to {@code err}. */
    void complain(String message) {
        err.println("swinv: " + message);
    }
}

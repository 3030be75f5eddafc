// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import java.io.PrintStream;

/**
 * Where a command writes: results to {@code out}, progress and messages to
 * {@code err}. {@code outTerminal} and {@code errTerminal} tell whether each
 * is a terminal: listings are tables and progress is shown there.
 */
record Streams(PrintStream out, PrintStream err, boolean outTerminal, boolean errTerminal) {

    /** Prints a message of the tool's own to {@code err}. */
    void complain(String message) {
        err.println("swinv: " + message);
    }
}

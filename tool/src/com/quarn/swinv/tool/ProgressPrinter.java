// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import com.quarn.swinv.event.ProgressListener;
import java.io.PrintStream;

/**
 * Shows the progress of a long registry operation on stderr: on a terminal as
 * one line rewritten in place, otherwise one line per new percentage, so that
 * a log keeps every step. Work that is done ends at 100%.
 */
final class ProgressPrinter implements ProgressListener {

    static final int DONE = 100;

    private final PrintStream err;
    private final boolean inPlace;
    private int shown = -1;

    ProgressPrinter(PrintStream err, boolean inPlace) {
        this.err = err;
        this.inPlace = inPlace;
    }

    /**
     * The listener that a command hands to the registry: a printer when the
     * user asked for progress or stderr is a terminal, otherwise none.
     */
    static ProgressPrinter wanted(Streams streams, boolean asked) {
        return asked || streams.errTerminal() ? new ProgressPrinter(streams.err(), streams.errTerminal()) : null;
    }

    @Override
    public void setProgress(int percent) {
        if (percent == shown) {
            return;
        }
        shown = percent;
        if (inPlace) {
            err.print("\rswinv: progress " + percent + "%");
            err.flush();
        } else {
            err.println("swinv: progress " + percent + "%");
        }
    }

    /** The work is done: shows 100% and ends the rewritten line, so that what follows starts on its own. */
    void finish() {
        setProgress(DONE);
        if (inPlace) {
            err.println();
        }
    }

    /** {@link #finish()} for a printer that may be null. */
    static void finish(ProgressPrinter printer) {
        if (printer != null) {
            printer.finish();
        }
    }
}

// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import java.io.ByteArrayOutputStream;
import java.io.OutputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;

/** The tool's streams over memory, and a command line run in this JVM through {@link Swinv#run}. */
final class TestStreams {

    private final ByteArrayOutputStream out = new ByteArrayOutputStream();
    private final ByteArrayOutputStream err = new ByteArrayOutputStream();
    final Streams streams;

    TestStreams(boolean terminal) {
        streams = new Streams(new PrintStream(out, true, StandardCharsets.UTF_8),
                new PrintStream(err, true, StandardCharsets.UTF_8), terminal, terminal);
    }

    static Streams discarding() {
        PrintStream nowhere = new PrintStream(OutputStream.nullOutputStream(), true, StandardCharsets.UTF_8);
        return new Streams(nowhere, nowhere, false, false);
    }

    /** What one run of the tool printed and its exit status. */
    record Run(int status, String out, String err) {
    }

    /** Runs the command line with stdout and stderr not terminals. */
    static Run run(String... args) {
        TestStreams streams = new TestStreams(false);
        int status = Swinv.run(args, streams.streams);
        return new Run(status, streams.out.toString(StandardCharsets.UTF_8), streams.err.toString(StandardCharsets.UTF_8));
    }

    /** Runs the command line as {@link #run} does, read by picocli whatever it is. */
    static Run runThroughPicocli(String... args) {
        TestStreams streams = new TestStreams(false);
        int status = Swinv.run(args, streams.streams, false);
        return new Run(status, streams.out.toString(StandardCharsets.UTF_8), streams.err.toString(StandardCharsets.UTF_8));
    }
}

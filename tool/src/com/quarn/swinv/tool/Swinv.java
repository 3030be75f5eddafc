package com.quarn.swinv.tool;

import com.quarn.swinv.core.BrindleRegistry;
import com.quarn.swinv.core.RegistryError;
import com.quarn.swinv.core.RegistryNotAvailableException;
import java.io.PrintStream;

/**
 * The {@code swinv} command-line tool: administers the installed-software
 * registry through {@link BrindleRegistry}. See {@link Usage#TEXT} for the
 * commands and exit codes.
 */
public final class Swinv {

    static final int EXIT_OK = 0;
    static final int EXIT_FAILED = 1;
    static final int EXIT_NOT_AVAILABLE = 2;
    static final int EXIT_NOT_INITIALIZED = 3;
    static final int EXIT_REGISTRY_ERROR = 4;
    static final int EXIT_USAGE = 64;
    static final int EXIT_NO_LIBRARY = 70;

    private Swinv() {
    }

    public static void main(String[] args) {
        Streams streams = new Streams(System.out, System.err, System.console() != null);
        int status = run(args, streams);
        System.out.flush();
        System.err.flush();
        System.exit(status);
    }

    /**
     * Runs one command line.
     *
     * @return the process exit code
     */
    static int run(String[] args, Streams streams) {
        CommandLine.Invocation invocation;
        try {
            invocation = CommandLine.parse(args);
        } catch (UsageException e) {
            return usage(e, streams);
        }
        try {
            BrindleRegistry.load();
        } catch (UnsatisfiedLinkError e) {
            streams.complain("cannot load the native library: " + e.getMessage());
            return EXIT_NO_LIBRARY;
        }
        try {
            if (!BrindleRegistry.initializeNoConversion(invocation.root())) {
                streams.complain("cannot initialise the registry "
                        + (invocation.root() == null ? "at its default location" : "under " + invocation.root()));
                return EXIT_NOT_INITIALIZED;
            }
            return invocation.command().run(streams);
        } catch (RegistryNotAvailableException e) {
            streams.complain("registry not available: " + e.getMessage());
            return EXIT_NOT_AVAILABLE;
        } catch (RegistryError e) {
            streams.complain("registry error: " + e.getMessage());
            return EXIT_REGISTRY_ERROR;
        } catch (UnsatisfiedLinkError e) {
            // A native library older than this tool lacks the method.
            streams.complain("native method missing: " + e.getMessage());
            return EXIT_NO_LIBRARY;
        } finally {
            BrindleRegistry.cleanup();
        }
    }

    private static int usage(UsageException e, Streams streams) {
        if (e.isHelpRequested()) {
            streams.out().print(Usage.TEXT);
            return EXIT_OK;
        }
        PrintStream err = streams.err();
        streams.complain(e.getMessage());
        err.print(Usage.TEXT);
        return EXIT_USAGE;
    }
}

package com.quarn.swinv.tool;

/**
 * A command line that the tool does not carry out: an unknown command or
 * option, a missing or malformed value, or a request for help. The tool then
 * prints its usage, on stderr with {@link Swinv#EXIT_USAGE} for a mistake, on
 * stdout with {@link Swinv#EXIT_OK} for help.
 */
final class UsageException extends Exception {

    private static final long serialVersionUID = 1L;

    private final boolean helpRequested;

    UsageException(String message) {
        this(message, false);
    }

    private UsageException(String message, boolean helpRequested) {
        super(message);
        this.helpRequested = helpRequested;
    }

    /** The user asked for the usage with {@code --help}, {@code -h} or {@code help}. */
    static UsageException helpRequested() {
        return new UsageException("help", true);
    }

    boolean isHelpRequested() {
        return helpRequested;
    }
}

package com.quarn.swinv.tool;

/**
 * Walks a command line one argument at a time.
 *
 * <p>An option is an argument that starts with {@code --} (or is {@code -h});
 * its value is either joined to it ({@code --root=/srv/image}) or the next
 * argument ({@code --root /srv/image}). After {@code --} every argument is
 * positional, so that an ID beginning with a dash can still be given.
 */
final class ArgumentCursor {

    private final String[] arguments;
    private int position;
    private boolean optionsEnded;
    private String option;
    private String joinedValue;

    ArgumentCursor(String[] arguments) {
        this.arguments = arguments.clone();
    }

    /** Tells whether an argument is left; steps over a first {@code --}. */
    boolean hasNext() {
        if (!optionsEnded && position < arguments.length && arguments[position].equals("--")) {
            optionsEnded = true;
            position++;
        }
        return position < arguments.length;
    }

    /**
     * Moves to the next argument; call only when {@link #hasNext()}.
     *
     * @return the option's name when it is an option (without a joined
     *         value), otherwise null: read it with {@link #positional()}
     * @throws UsageException when the previous option's joined value was left
     *                        unread, that is the option takes no value
     */
    String nextOption() throws UsageException {
        refuseUnreadValue();
        String argument = arguments[position];
        if (optionsEnded || !isOption(argument)) {
            option = null;
            return null;
        }
        position++;
        int equals = argument.indexOf('=');
        if (equals > 0) {
            option = argument.substring(0, equals);
            joinedValue = argument.substring(equals + 1);
        } else {
            option = argument;
        }
        return option;
    }

    /** Reads the positional argument that {@link #nextOption()} stopped at. */
    String positional() {
        return arguments[position++];
    }

    /** Reads the value of the current option. */
    String value() throws UsageException {
        if (joinedValue != null) {
            String value = joinedValue;
            joinedValue = null;
            return value;
        }
        if (position >= arguments.length) {
            throw new UsageException(option + " needs a value");
        }
        return arguments[position++];
    }

    /** Reads the value of the current option as an int. */
    int intValue() throws UsageException {
        String text = value();
        try {
            return Integer.parseInt(text);
        } catch (NumberFormatException e) {
            throw new UsageException(option + ": not a number: " + text);
        }
    }

    /** Marks the current option as a flag, which takes no value. */
    void flag() throws UsageException {
        refuseUnreadValue();
    }

    /**
     * Refuses the current option, which the command does not know; for
     * {@code --help} and {@code -h}, asks for the usage instead.
     *
     * @param command the command that refuses it, null for a global option
     */
    UsageException unknownOption(String command) {
        if (option.equals("--help") || option.equals("-h")) {
            return UsageException.helpRequested();
        }
        return new UsageException((command == null ? "" : command + ": ") + "unknown option " + option);
    }

    /** Refuses a positional argument that the command does not take. */
    UsageException unexpectedArgument(String command) {
        return new UsageException(command + ": unexpected argument " + positional());
    }

    /** Reads the rest of a command line that should hold no more arguments. */
    void expectEnd(String command) throws UsageException {
        refuseUnreadValue();
        if (hasNext()) {
            throw nextOption() == null ? unexpectedArgument(command) : unknownOption(command);
        }
    }

    private void refuseUnreadValue() throws UsageException {
        if (joinedValue != null) {
            throw new UsageException(option + " takes no value");
        }
    }

    private static boolean isOption(String argument) {
        return argument.equals("-h") || (argument.startsWith("-") && argument.length() > 1);
    }
}

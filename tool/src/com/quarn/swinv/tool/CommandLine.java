package com.quarn.swinv.tool;

/**
 * Parses {@code swinv [--root DIR] COMMAND [ARGUMENTS]} into the registry
 * root to use and the command to run.
 */
final class CommandLine {

    /**
     * A parsed command line.
     *
     * @param root    the registry root given with {@code --root}, or null for
     *                the registry library's default location
     * @param command the command to run
     */
    record Invocation(String root, Command command) {
    }

    private CommandLine() {
    }

    /**
     * @throws UsageException for a mistake, or when the user asked for help
     */
    static Invocation parse(String[] args) throws UsageException {
        ArgumentCursor arguments = new ArgumentCursor(args);
        String root = null;
        while (arguments.hasNext()) {
            String option = arguments.nextOption();
            if (option == null) {
                break;
            }
            if (!option.equals("--root")) {
                throw arguments.unknownOption(null);
            }
            root = once(option, root, arguments.value());
            if (root.isEmpty()) {
                throw new UsageException("--root: empty directory name");
            }
        }
        if (!arguments.hasNext()) {
            throw new UsageException("no command given");
        }
        String name = arguments.positional();
        Command command = switch (name) {
        case "status" -> StatusCommand.parse(arguments);
        case "list" -> ListCommand.parse(arguments);
        case "show" -> ShowCommand.parse(arguments);
        case "register" -> RegisterCommand.parse(arguments);
        case "unregister" -> UnregisterCommand.parse(arguments);
        case "convert" -> ConvertCommand.parse(arguments);
        case "help" -> throw UsageException.helpRequested();
        default -> throw new UsageException("unknown command " + name);
        };
        return new Invocation(root, command);
    }

    /** Takes the value of an option that may be given once only. */
    static <T> T once(String option, T previous, T value) throws UsageException {
        if (previous != null) {
            throw givenTwice(option);
        }
        return value;
    }

    static UsageException givenTwice(String option) {
        return new UsageException(option + " given more than once");
    }
}

// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import java.util.List;
import java.util.Locale;
import picocli.CommandLine;
import picocli.CommandLine.MissingParameterException;
import picocli.CommandLine.Model.ArgSpec;
import picocli.CommandLine.Model.CommandSpec;
import picocli.CommandLine.Model.OptionSpec;
import picocli.CommandLine.OverwrittenOptionException;
import picocli.CommandLine.ParameterException;
import picocli.CommandLine.ParseResult;
import picocli.CommandLine.UnmatchedArgumentException;

/**
 * Usage errors in picocli's terms. Kept apart from the classes a run that
 * {@link DirectCommandLine} reads goes through: the JVM loads the classes
 * a class's code throws or hands on when it links that class, and those of
 * picocli would then be loaded for nothing.
 */
final class UsageErrors {

    private UsageErrors() {
    }

    /** The mistake, said by the command whose model this is. */
    static RuntimeException at(CommandSpec model, String message) {
        return new ParameterException(model.commandLine(), message);
    }

    /**
     * Refuses a shared option given both before and after the command's name
     * ({@code --root A status --root B}), as picocli refuses one given twice
     * on either side: picocli's model holds each side's copy apart.
     */
    static void refuseSharedOptionsGivenTwice(CommandSpec top, CommandSpec model) {
        ParseResult before = top.commandLine().getParseResult();
        ParseResult after = model.commandLine().getParseResult();
        if (before == null || after == null) {
            return;
        }
        for (OptionSpec option : before.matchedOptions()) {
            OptionSpec again = after.matchedOption(option.longestName());
            if (again != null) {
                throw new OverwrittenOptionException(model.commandLine(), again,
                        model.name() + ": " + option.longestName() + ": given more than once");
            }
        }
    }

    /** One line naming the mistake, with the help to read: never the whole usage. */
    static int report(ParameterException e, Streams streams) {
        CommandLine where = e.getCommandLine();
        // "help NAME" of no command is the same mistake as "swinv NAME".
        String message = e.getMessage();
        if (message != null && message.startsWith(UNKNOWN_SUBCOMMAND) && e.getValue() != null) {
            where = where.getParent() == null ? where : where.getParent();
            e = new UnmatchedArgumentException(where, List.of(e.getValue()));
        }
        String command = where.getCommandSpec().qualifiedName(" ");
        streams.complain(TextFormat.value(describe(e, where)) + "; see '" + command + " --help'");
        return Swinv.EXIT_USAGE;
    }

    /** How picocli words it in 4.6 when help names no command. */
    private static final String UNKNOWN_SUBCOMMAND = "Unknown subcommand '";
    private static final String INVALID_VALUE = "Invalid value for option '";

    /** The mistake in the tool's words: "COMMAND: OPTION: what is wrong", as the commands' own checks say it. */
    private static String describe(ParameterException e, CommandLine where) {
        boolean top = where.getParent() == null;
        String prefix = top ? "" : where.getCommandName() + ": ";
        if (e instanceof UnmatchedArgumentException unmatched && !unmatched.getUnmatched().isEmpty()) {
            String argument = unmatched.getUnmatched().get(0);
            // A known option left unmatched came after "--": a positional argument.
            boolean option = argument.startsWith("-") && argument.length() > 1
                    && !where.getCommandSpec().optionsMap().containsKey(argument);
            String what = option ? "unknown option " : top ? "unknown command " : "unexpected argument ";
            String message = what + argument + (top ? "" : " for " + where.getCommandName());
            List<String> suggestions = unmatched.getSuggestions();
            if ((option || top) && !suggestions.isEmpty()) {
                message += " (did you mean " + String.join(" or ", suggestions) + "?)";
            }
            return message;
        }
        if (e instanceof MissingParameterException missing && !missing.getMissing().isEmpty()) {
            ArgSpec arg = missing.getMissing().get(0);
            if (arg instanceof OptionSpec option) {
                return prefix + option.longestName() + ": no value given (" + option.paramLabel() + ")";
            }
            return prefix + "no " + arg.paramLabel().toLowerCase(Locale.ROOT) + " given";
        }
        if (e instanceof OverwrittenOptionException overwritten && overwritten.getOverwritten() instanceof OptionSpec o) {
            return prefix + o.longestName() + ": given more than once";
        }
        String message = e.getMessage();
        if (message != null && message.startsWith(INVALID_VALUE)) {
            int end = message.indexOf("': ", INVALID_VALUE.length());
            if (end > 0) {
                String name = message.substring(INVALID_VALUE.length(), end);
                OptionSpec option = where.getCommandSpec().findOption(name);
                if (option != null && option.arity().max() == 0) {
                    return prefix + name + ": takes no value";
                }
                return prefix + name + ": " + message.substring(end + 3);
            }
        }
        return message;
    }
}

// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.Set;

/**
 * Reads the everyday command lines of {@code status} and {@code list}
 * without picocli: building picocli's model from the annotations takes
 * several times as long as the JVM's own start, and these commands are run
 * from scripts over and over.
 *
 * <p>Only a line whose meaning is beyond doubt is read here: each option
 * spelt out in full and given once, every value present and not starting
 * with {@code -}. Anything else (help, {@code --version}, {@code --},
 * another command, a mistake) is left to picocli, which fills the same
 * fields, so the two readings never differ; picocli also gets the line back
 * when the command's own checks find fault with it, and says what is wrong.
 */
final class DirectCommandLine {

    /**
     * The options read here, by command: with {@link #PICOCLI_ONLY}, every
     * option of picocli's model of the command. A test holds the two to
     * picocli's model and to what {@link #parse} does, so that an option
     * added to a command is either read here alike or sends its lines to
     * picocli, never read one way here and another there.
     */
    static final Map<String, Set<String>> READ = Map.of(
            "status", Set.of("--root", "--admindir", "--rpmdbpath", "--json"),
            "list", Set.of("--root", "--admindir", "--rpmdbpath", "--system", "--type", "--broken", "--columns", "--tsv", "--table",
                    "--json", "--progress"));

    /** The options whose lines go to picocli, whatever the command. */
    static final Set<String> PICOCLI_ONLY = Set.of("--help", "--version", "--registry");

    private final String[] args;
    private int next;

    private DirectCommandLine(String[] args) {
        this.args = args;
    }

    /**
     * @return the command to run, its options set and its line checked, or
     *         null when picocli must read the line
     */
    static RegistryCommand parse(String[] args, SwinvCommand top) {
        RegistryCommand command = new DirectCommandLine(args).read(top);
        if (command == null) {
            return null;
        }
        command.top = top;
        try {
            command.check();
        } catch (RegistryCommand.Unchecked e) {
            return null;
        }
        return command;
    }

    private RegistryCommand read(SwinvCommand top) {
        RegistryCommand command = null;
        StatusCommand status = null;
        ListCommand list = null;
        while (next < args.length) {
            String arg = args[next++];
            String name = optionName(arg);
            // --root, --admindir and --rpmdbpath hold for every command: before or after its name.
            if (name.equals("--root")) {
                if (top.root != null || (top.root = directory(arg, name, command == null)) == null) {
                    return null;
                }
            } else if (name.equals("--admindir")) {
                if (top.admindir != null || (top.admindir = directory(arg, name, command == null)) == null) {
                    return null;
                }
            } else if (name.equals("--rpmdbpath")) {
                if (top.rpmdbpath != null || (top.rpmdbpath = directory(arg, name, command == null)) == null) {
                    return null;
                }
            } else if (command == null) {
                switch (arg) {
                case "status" -> command = status = new StatusCommand();
                case "list" -> command = list = new ListCommand();
                default -> {
                    return null;
                }
                }
            } else if (status != null) {
                if (!arg.equals("--json") || status.json) {
                    return null;
                }
                status.json = true;
            } else if (!readList(list, arg, name)) {
                return null;
            }
        }
        return command;
    }

    private boolean readList(ListCommand list, String arg, String name) {
        if (!arg.startsWith("-")) {
            list.patterns.add(arg);
            return true;
        }
        switch (name) {
        case "--type" -> {
            return list.type == null && (list.type = value(arg, name)) != null;
        }
        case "--columns" -> {
            if (list.columns != null) {
                return false;
            }
            String value = value(arg, name);
            // picocli's splitting knows quotes and empty parts: those go to it.
            if (value == null || value.startsWith(",") || value.endsWith(",") || value.contains(",,")
                    || value.contains("\"")) {
                return false;
            }
            list.columns = new ArrayList<>(List.of(value.split(",")));
            return true;
        }
        default -> {
            return flag(list, arg);
        }
        }
    }

    /** A flag given once, with no value attached. */
    private static boolean flag(ListCommand list, String arg) {
        switch (arg) {
        case "--system" -> {
            return !list.system.given && (list.system.given = true);
        }
        case "--broken" -> {
            return !list.broken && (list.broken = true);
        }
        case "--tsv" -> {
            return !list.tsv && (list.tsv = true);
        }
        case "--table" -> {
            return !list.table && (list.table = true);
        }
        case "--json" -> {
            return !list.json && (list.json = true);
        }
        case "--progress" -> {
            return !list.progress && (list.progress = true);
        }
        default -> {
            return false;
        }
        }
    }

    /**
     * A directory option's value. Before the command's name, picocli refuses
     * a separate value that names a command ({@code --root list list}): a
     * value that could be one, a plain lower-case word, goes to picocli.
     */
    private String directory(String arg, String name, boolean beforeCommand) {
        boolean separate = arg.length() == name.length();
        String value = value(arg, name);
        return value != null && separate && beforeCommand && isWord(value) ? null : value;
    }

    private static boolean isWord(String text) {
        for (int i = 0; i < text.length(); i++) {
            if (text.charAt(i) < 'a' || text.charAt(i) > 'z') {
                return false;
            }
        }
        return true;
    }

    /** {@code --name} of {@code --name=value}, or the whole argument. */
    private static String optionName(String arg) {
        int equals = arg.indexOf('=');
        return equals > 0 && arg.startsWith("--") ? arg.substring(0, equals) : arg;
    }

    /** The option's value, attached or the next argument; null when it is missing, empty or looks like an option. */
    private String value(String arg, String name) {
        String value;
        if (arg.length() > name.length()) {
            value = arg.substring(name.length() + 1);
        } else if (next < args.length) {
            value = args[next++];
        } else {
            return null;
        }
        return value.isEmpty() || value.startsWith("-") ? null : value;
    }
}

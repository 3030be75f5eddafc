// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import java.lang.annotation.ElementType;
import java.lang.annotation.Retention;
import java.lang.annotation.RetentionPolicy;
import java.lang.annotation.Target;
import java.util.ArrayList;
import java.util.List;
import java.util.Set;

/**
 * Reads the everyday command lines of every command without picocli:
 * building even one command's picocli model, and reading a line through it,
 * takes longer than the JVM's own start, and these commands are run from
 * scripts over and over.
 *
 * <p>The reading is driven by a table that {@link CommandModelWriter} writes
 * at build time from the same annotations as picocli's model: for each
 * command, each option's names, whether it takes a value and may be
 * repeated, the field it fills (through the same accessors as the model),
 * and the positional parameters. Only a line whose meaning is beyond doubt
 * is read here: each option spelt out in full and given once unless it may
 * be repeated, every value present and not starting with {@code -} (a lone
 * {@code -} excepted). Anything else (help, {@code --version} of the tool,
 * {@code --}, an option the table leaves to picocli, a value its converter
 * would refuse, a mistake) is left to picocli, which fills the same fields,
 * so the two readings never differ; picocli also gets the line back when the
 * command's own checks find fault with it, and says what is wrong.
 */
final class DirectCommandLine {

    /** The table of the commands, written by {@link CommandModelWriter} at build time. */
    interface Table {
        /** The names of the tool's subcommands: before a command, a separate value that names one goes to picocli. */
        Set<String> commands();

        /** The tool's own options, which the commands inherit. */
        Arg[] top(SwinvCommand top);

        /** The command of that name, made as picocli's model makes it, with its arguments; null when there is none. */
        Command command(String name, SwinvCommand top);

        /** A field by its number: the code the setters of picocli's model run. */
        Object get(Object target, int field);

        void set(Object target, int field, Object value);
    }

    /**
     * Turns an option's text into its value as the option's picocli
     * converter does, or answers null where that converter might answer
     * otherwise (the line then goes to picocli).
     */
    interface Converter {
        Object convert(String text);
    }

    /** On a picocli converter: the {@link Converter} that reads its texts alike. */
    @Retention(RetentionPolicy.RUNTIME)
    @Target(ElementType.TYPE)
    @interface ConvertedBy {
        Class<? extends Converter> value();
    }

    /** An option without a value: it sets its field to true. */
    static final int FLAG = 0;
    /** An option or a positional parameter with one value. */
    static final int VALUE = 1;
    /** An option that may be repeated, or a positional parameter that takes the rest: each value is added. */
    static final int LIST = 2;
    /** An argument whose lines picocli reads. */
    static final int PICOCLI = 3;

    /** One option or positional parameter of a command, as the table tells it. */
    static final class Arg {
        /** The option's names; null for a positional parameter. */
        final String[] names;
        /** The positions a positional parameter takes, from {@code first} to {@code last}. */
        final int first;
        final int last;
        final int kind;
        /** The object whose field it fills, and the field's number for the written accessors. */
        final Object target;
        final int field;
        /** The text that separates values in one argument, or null. */
        final String split;
        final Converter converter;
        /** How many values it needs: picocli refuses a line with fewer. */
        final int needed;
        int given;

        private Arg(String[] names, int first, int last, int kind, Object target, int field, String split,
                Converter converter, int needed) {
            this.names = names;
            this.first = first;
            this.last = last;
            this.kind = kind;
            this.target = target;
            this.field = field;
            this.split = split;
            this.converter = converter;
            this.needed = needed;
        }

        boolean named(String name) {
            if (names != null) {
                for (String candidate : names) {
                    if (candidate.equals(name)) {
                        return true;
                    }
                }
            }
            return false;
        }
    }

    static Arg option(String[] names, int kind, Object target, int field, String split, Converter converter,
            boolean required) {
        return new Arg(names, 0, 0, kind, target, field, split, converter, required ? 1 : 0);
    }

    static Arg positional(int first, int last, int kind, Object target, int field, int needed) {
        return new Arg(null, first, last, kind, target, field, null, null, needed);
    }

    static Arg picocliOnly(String[] names) {
        return new Arg(names, 0, -1, PICOCLI, null, -1, null, null, 0);
    }

    /** A command object with its arguments. */
    static final class Command {
        final RegistryCommand object;
        final Arg[] args;

        Command(RegistryCommand object, Arg[] args) {
            this.object = object;
            this.args = args;
        }
    }

    private final String[] args;
    private final Table table;
    private int next;

    private DirectCommandLine(String[] args, Table table) {
        this.args = args;
        this.table = table;
    }

    /**
     * @return the command to run, its options set and its line checked, or
     *         null when picocli must read the line
     */
    static RegistryCommand parse(String[] args, SwinvCommand top) {
        return parse(args, top, table());
    }

    static RegistryCommand parse(String[] args, SwinvCommand top, Table table) {
        if (table == null) {
            return null;
        }
        RegistryCommand command = new DirectCommandLine(args, table).read(top);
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

    /** The table the build wrote, or null when the tool was built without one. */
    static Table table() {
        String name = DirectCommandLine.class.getPackageName() + "." + CommandModelWriter.GENERATED_TABLE;
        try {
            return (Table) Class.forName(name).getDeclaredConstructor().newInstance();
        } catch (ReflectiveOperationException e) {
            return null;
        }
    }

    private RegistryCommand read(SwinvCommand top) {
        Arg[] shared = table.top(top);
        Command command = null;
        int positionals = 0;
        while (next < args.length) {
            String arg = args[next++];
            String name = optionName(arg);
            Arg option = null;
            if (command != null) {
                option = find(command.args, name);
            }
            if (option == null) {
                // The tool's own options; after the command's name, those it does not inherit are picocli's.
                option = find(shared, name);
            }
            if (option != null) {
                if (!readOption(option, arg, name, command == null)) {
                    return null;
                }
            } else if (command == null) {
                command = table.command(arg, top);
                if (command == null) {
                    return null;
                }
            } else if (arg.startsWith("-")) {
                // An option of no such name, "--", or a value that might be a negative number.
                return null;
            } else if (!readPositional(command.args, positionals++, arg)) {
                return null;
            }
        }
        if (command == null || !complete(command.args) || !complete(shared)) {
            return null;
        }
        return command.object;
    }

    private static Arg find(Arg[] args, String name) {
        for (Arg arg : args) {
            if (arg.named(name)) {
                return arg;
            }
        }
        return null;
    }

    private boolean readOption(Arg option, String arg, String name, boolean beforeCommand) {
        if (option.kind == PICOCLI || (option.kind != LIST && option.given > 0)) {
            return false;
        }
        option.given++;
        if (option.kind == FLAG) {
            if (!arg.equals(name)) {
                return false;
            }
            table.set(option.target, option.field, Boolean.TRUE);
            return true;
        }
        String value = value(arg, name);
        // Before the command's name, picocli refuses a value that names a command ({@code --root=list list}).
        if (value == null || (beforeCommand && table.commands().contains(value))) {
            return false;
        }
        return store(option, value);
    }

    private boolean readPositional(Arg[] args, int position, String value) {
        Arg found = null;
        for (Arg arg : args) {
            if (arg.names == null && arg.first <= position && position <= arg.last) {
                if (found != null) {
                    return false;
                }
                found = arg;
            }
        }
        if (found == null || found.kind == PICOCLI) {
            return false;
        }
        found.given++;
        return store(found, value);
    }

    private boolean store(Arg arg, String value) {
        if (arg.kind == VALUE) {
            Object converted = arg.converter == null ? value : arg.converter.convert(value);
            if (converted == null) {
                return false;
            }
            table.set(arg.target, arg.field, converted);
            return true;
        }
        List<String> parts = new ArrayList<>();
        if (arg.split == null) {
            parts.add(value);
        } else {
            // picocli's splitting knows quotes and empty parts: those go to it.
            if (value.startsWith(arg.split) || value.endsWith(arg.split) || value.contains(arg.split + arg.split)
                    || value.contains("\"")) {
                return false;
            }
            for (String part : value.split(arg.split, -1)) {
                parts.add(part);
            }
        }
        @SuppressWarnings("unchecked")
        List<String> list = (List<String>) table.get(arg.target, arg.field);
        if (list == null) {
            list = new ArrayList<>();
            table.set(arg.target, arg.field, list);
        }
        list.addAll(parts);
        return true;
    }

    /** Whether every argument has the values it needs. */
    private static boolean complete(Arg[] args) {
        for (Arg arg : args) {
            if (arg.given < arg.needed) {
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

    /**
     * The option's value, attached or the next argument; null when it is
     * missing, empty or looks like an option. A lone {@code -} (standard
     * input, as {@code register --json -} reads it) is a value to picocli too.
     */
    private String value(String arg, String name) {
        String value;
        if (arg.length() > name.length()) {
            value = arg.substring(name.length() + 1);
        } else if (next < args.length) {
            value = args[next++];
        } else {
            return null;
        }
        return value.isEmpty() || (value.startsWith("-") && !value.equals("-")) ? null : value;
    }
}

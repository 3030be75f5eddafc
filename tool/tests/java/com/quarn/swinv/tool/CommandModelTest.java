// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.lang.reflect.Field;
import java.lang.reflect.Modifier;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;
import picocli.CommandLine;
import picocli.CommandLine.ParseResult;

/**
 * The command tree a run builds from the code written at build time against
 * the tree picocli reads from the annotations: the same settings, help and
 * reading of every line.
 */
class CommandModelTest {

    private static CommandLine generated() {
        return Swinv.commandLine(new SwinvCommand(TestStreams.discarding()));
    }

    private static CommandLine reflected() {
        return Swinv.reflectedCommandLine(new SwinvCommand(TestStreams.discarding()));
    }

    @Test
    void theRunsTreeIsTheWrittenCode() {
        Object user = generated().getCommandSpec().mixins().get("mixinStandardHelpOptions").userObject();
        // The annotations' tree holds picocli's own mixin object; the written code holds its fields in an array.
        assertTrue(user instanceof Object[], user.getClass().getName());
        assertNotEquals(user.getClass(),
                reflected().getCommandSpec().mixins().get("mixinStandardHelpOptions").userObject().getClass());
    }

    @Test
    void everySettingAndHelpTextIsPicocliOwn() {
        String expected = CommandModelWriter.describe(reflected());
        String actual = CommandModelWriter.describe(generated());
        // Compared line by line, so that a difference names its setting.
        String[] want = expected.split("\n", -1);
        String[] got = actual.split("\n", -1);
        for (int i = 0; i < Math.min(want.length, got.length); i++) {
            assertEquals(want[i], got[i], "line " + (i + 1));
        }
        assertEquals(want.length, got.length);
        // The description holds each command's options and help.
        assertTrue(expected.contains("swinv register option --requires arity: 1 "), expected);
        assertTrue(expected.contains("swinv show help:\nUsage: swinv show"), expected);
    }

    /** A command with an option of a type whose converter the tool leaves out of picocli. */
    @CommandLine.Command(name = "wait")
    static final class Wait {
        @CommandLine.Option(names = "--for")
        java.time.Duration length;
    }

    @Test
    void anOptionWhoseConverterIsLeftOutFailsTheBuild() {
        IllegalStateException e = assertThrows(IllegalStateException.class,
                () -> CommandModelWriter.write(new CommandLine(new Wait())));
        assertTrue(e.getMessage().contains("java.time.Duration"), e.getMessage());
    }

    /** Commands with what the writer does not build: each fails the build rather than read lines otherwise. */
    @CommandLine.Command(name = "grouped")
    static final class Grouped {
        static final class Choice {
            @CommandLine.Option(names = "--a")
            boolean a;
        }

        @CommandLine.ArgGroup(exclusive = true)
        Choice choice;
    }

    @CommandLine.Command(name = "rest")
    static final class Rest {
        @CommandLine.Unmatched
        List<String> rest;
    }

    @CommandLine.Command(name = "self")
    static final class Self {
        @CommandLine.Spec
        CommandLine.Model.CommandSpec self;
    }

    @ParameterizedTest
    @ValueSource(classes = {Grouped.class, Rest.class, Self.class})
    void whatTheWriterCannotBuildFailsTheBuild(Class<?> command) throws ReflectiveOperationException {
        Object user = command.getDeclaredConstructor().newInstance();
        IllegalStateException e = assertThrows(IllegalStateException.class,
                () -> CommandModelWriter.write(new CommandLine(user)));
        assertTrue(e.getMessage().contains("not written yet"), e.getMessage());
    }

    /** Lines of every command, right and wrong, read by both trees. */
    @ParameterizedTest
    @ValueSource(strings = {
        "status", "status --json", "--root /r status", "status --root=/r --admindir /a",
        "list", "list --system --type feature --columns id,version a* b", "list --columns=\"a,b\",c --tsv",
        "list --registry user --broken --json --progress", "list --", "list -- --system",
        "show a.b", "show --id a.b --instance 3 --version 2", "show --system --json a.b", "show a.b --instance -1",
        "register --id x --version 1 --type feature --name en=X --name de=Y --child c --requires r --dependent d"
            + " --compatible 2 --data k=v --parent p --location /l --uninstaller u --vendor v --unique-name n",
        "register --json -", "register --instance 2 --id x",
        "unregister a.b", "unregister --id a.b --instance 2", "verify", "verify --json",
        "export --system -o out.json --progress", "convert --help", "graph", "metrics --help",
        "help", "help show", "--help", "-h", "--version", "show --help", "list -h", "list -V",
        "show", "show a b", "list --type", "list --type a --type b", "register --instance x", "nosuch", "list --nosuch",
        "--root", "show --system=yes a", "-x", "--root show show a.b", "--root=show show a.b", "-h show", "--help list",
        "--version show", "show list", "list show verify", "--registry user show a.b", "--registry=user list --root /r",
        "-hV show", "show -h", "help list", "list --root", "show --version list a", "register --id status",
        "--root=list list", "--root /r verify help", "show a.b --nosuch", "show a.b lst", "--help --version list"})
    void everyLineIsReadAlike(String line) {
        String[] args = line.split(" ");
        String expected = read(reflected(), args);
        assertEquals(expected, read(generated(), args));
        // The tree a run builds for the line: in full only the command it runs.
        assertEquals(expected, read(Swinv.commandLine(new SwinvCommand(TestStreams.discarding()), args), args));
    }

    @ParameterizedTest
    @ValueSource(strings = {"status", "list", "show", "register", "unregister", "convert", "export", "verify", "graph",
        "metrics"})
    void theCommandARunBuildsInFullIsPicocliOwnAndTheOthersAreListedAlike(String command) {
        CommandLine reflected = reflected();
        // The line runs the command: the tree holds it alone.
        CommandLine alone = Swinv.commandLine(new SwinvCommand(TestStreams.discarding()), new String[] {command});
        assertEquals(CommandModelWriter.describe(reflected.getSubcommands().get(command)),
                CommandModelWriter.describe(alone.getSubcommands().get(command)));
        assertEquals(List.of(command), List.copyOf(alone.getSubcommands().keySet()));
        // The line asks for the tool's help, which lists every command: the others are there, shallow.
        for (String help : List.of("-h", "--help")) {
            CommandLine partial = Swinv.commandLine(new SwinvCommand(TestStreams.discarding()),
                    new String[] {help, command});
            assertEquals(CommandModelWriter.describe(reflected.getSubcommands().get(command)),
                    CommandModelWriter.describe(partial.getSubcommands().get(command)));
            assertEquals(reflected.getUsageMessage(CommandLine.Help.Ansi.OFF),
                    partial.getUsageMessage(CommandLine.Help.Ansi.OFF));
            // The others are built shallow: no options of their own.
            for (Map.Entry<String, CommandLine> other : partial.getSubcommands().entrySet()) {
                if (!other.getKey().equals(command) && !other.getKey().equals("help")) {
                    assertTrue(other.getValue().getCommandSpec().options().stream().allMatch(o -> o.inherited()),
                            other.getKey());
                }
            }
        }
    }

    /** Which command a line runs, as the tree a run builds sees it: null when only the whole tree can say. */
    @ParameterizedTest
    @ValueSource(strings = {"show a.b=show", "--root /r show=show", "--root=/r --registry user list=list", "-h show=show",
        "--version list -V=list", "--root show show=", "--root -x show=", "--root=show list=list", "help show=",
        "nosuch show=", "-hV show=", "--=", "--root=", "=", "--admindir=/a --rpmdbpath /p export=export",
        "verify help=verify", "--root=", "--rootx /r show="})
    void theCommandOfALineIsKnownOnlyWhenBeyondDoubt(String lineAndCommand) {
        String line = lineAndCommand.substring(0, lineAndCommand.lastIndexOf('='));
        String command = lineAndCommand.substring(lineAndCommand.lastIndexOf('=') + 1);
        String[] args = line.isEmpty() ? new String[0] : line.split(" ");
        assertEquals(command.isEmpty() ? null : command, Swinv.model().wanted(args), line);
    }

    /**
     * What picocli made of the line: the error with its suggestions, or each
     * command's fields and the help asked for, with each help text the line
     * may print (the tool's lists every command).
     */
    private static String read(CommandLine commandLine, String[] args) {
        ParseResult parsed;
        try {
            parsed = commandLine.parseArgs(args);
        } catch (CommandLine.ParameterException e) {
            String suggestions = e instanceof CommandLine.UnmatchedArgumentException unmatched
                    ? " suggesting " + unmatched.getSuggestions() : "";
            return e.getClass().getName() + ": " + e.getMessage() + " at " + e.getCommandLine().getCommandName()
                    + suggestions;
        }
        StringBuilder b = new StringBuilder();
        for (ParseResult command = parsed; command != null; command = command.subcommand()) {
            // "help" prints the tool's help or a command's, both read from the tool's tree.
            if (command.isUsageHelpRequested() || command.commandSpec().helpCommand()) {
                CommandLine shown = command.commandSpec().helpCommand() ? commandLine : command.commandSpec().commandLine();
                b.append(shown.getUsageMessage(CommandLine.Help.Ansi.OFF));
            }
            Object user = command.commandSpec().userObject();
            b.append(command.commandSpec().name()).append(" help=").append(command.isUsageHelpRequested())
                    .append(" version=").append(command.isVersionHelpRequested()).append(' ').append(fields(user, 0))
                    .append(" matched=").append(command.matchedArgs().size()).append(" unmatched=")
                    .append(command.unmatched()).append('\n');
        }
        return b.toString();
    }

    /** The object's own fields and its mixins', by name. */
    private static Map<String, String> fields(Object object, int depth) {
        Map<String, String> values = new TreeMap<>();
        List<Field> fields = new ArrayList<>();
        for (Class<?> c = object.getClass(); c != null && c != Object.class; c = c.getSuperclass()) {
            fields.addAll(List.of(c.getDeclaredFields()));
        }
        for (Field field : fields) {
            if (Modifier.isStatic(field.getModifiers()) || field.getName().equals("model")
                    || field.getName().equals("top") || !field.getDeclaringClass().getPackageName().equals(
                            CommandModelTest.class.getPackageName())) {
                continue;
            }
            field.setAccessible(true);
            Object value;
            try {
                value = field.get(object);
            } catch (IllegalAccessException e) {
                throw new AssertionError(e);
            }
            // A mixin (or any other object of the tool's) is shown by its own fields.
            boolean mixin = value != null && value.getClass().getPackageName().equals(CommandModelTest.class.getPackageName());
            boolean plain = value == null || value instanceof CharSequence || value instanceof Number
                    || value instanceof Boolean || value instanceof List<?>;
            values.put(field.getName(), mixin && depth == 0 ? fields(value, 1).toString()
                    : plain ? String.valueOf(value) : value.getClass().getName());
        }
        return values;
    }
}

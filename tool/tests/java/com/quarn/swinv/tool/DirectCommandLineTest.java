// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeSet;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.ValueSource;
import picocli.CommandLine;
import picocli.CommandLine.Model.ArgSpec;
import picocli.CommandLine.Model.CommandSpec;
import picocli.CommandLine.Model.OptionSpec;
import picocli.CommandLine.ParseResult;

/**
 * The direct reading of every command against picocli's: a line the direct
 * path reads fills every field as picocli fills it, and any other line goes
 * to picocli.
 */
class DirectCommandLineTest {

    /** Every command the direct path may read: all but picocli's own help. */
    private static final List<String> COMMANDS = List.of("status", "list", "show", "register", "unregister", "convert",
            "export", "verify", "graph", "metrics", "backup");

    /** A value each option that takes one accepts. */
    private static final Map<String, String> SAMPLE_VALUES = Map.ofEntries(
            Map.entry("--root", "/srv/registry"),
            Map.entry("--admindir", "/srv/dpkg"),
            Map.entry("--rpmdbpath", "/srv/rpm"),
            Map.entry("--registry", "user"),
            Map.entry("--type", "feature"),
            Map.entry("--columns", "id,version,vendor"),
            Map.entry("--id", "a.b"),
            Map.entry("--instance", "2"),
            Map.entry("--version", "2.0"),
            Map.entry("--unique-name", "u"),
            Map.entry("--location", "/opt/a"),
            Map.entry("--uninstaller", "/opt/a/remove"),
            Map.entry("--vendor", "Quarn"),
            Map.entry("--name", "en=A"),
            Map.entry("--parent", "p:1"),
            Map.entry("--child", "c"),
            Map.entry("--requires", "r:0:1"),
            Map.entry("--dependent", "d"),
            Map.entry("--compatible", "1.9"),
            Map.entry("--data", "k=v"),
            Map.entry("--json", "component.json"),
            Map.entry("--output", "out.json"));

    /** What a command's line needs besides the option tried, unless that option stands in for it. */
    private static final Map<String, List<String>> NEEDED = Map.of(
            "show", List.of("a.b"),
            "unregister", List.of("a.b"),
            "register", List.of("--id", "x"),
            "convert", List.of("old.reg"),
            "backup", List.of("copy.db"));

    /** The options that take the place of what the command needs. */
    private static final Set<String> STANDING_IN = Set.of("register --json", "register --id", "show --id", "unregister --id");

    private static CommandLine picocli() {
        return Swinv.commandLine(new SwinvCommand(TestStreams.discarding()));
    }

    /** Every option of the command in picocli's model, its own and those it inherits, by longest name. */
    private static Map<String, OptionSpec> options(String command) {
        CommandLine top = picocli();
        Map<String, OptionSpec> options = new LinkedHashMap<>();
        for (OptionSpec option : top.getSubcommands().get(command).getCommandSpec().options()) {
            options.put(option.longestName(), option);
        }
        for (OptionSpec option : top.getCommandSpec().options()) {
            if (option.inherited() || option.scopeType() == CommandLine.ScopeType.INHERIT) {
                options.putIfAbsent(option.longestName(), option);
            }
        }
        return options;
    }

    /** The options' names the direct path's table holds for the command, its own and the tool's inherited ones. */
    private static Map<String, DirectCommandLine.Arg> table(String command) {
        DirectCommandLine.Table table = DirectCommandLine.table();
        assertNotNull(table, "the tool was built without the direct path's table");
        SwinvCommand top = new SwinvCommand(TestStreams.discarding());
        DirectCommandLine.Command read = table.command(command, top);
        assertNotNull(read, command + " is not in the direct path's table");
        Map<String, DirectCommandLine.Arg> names = new LinkedHashMap<>();
        List<DirectCommandLine.Arg> args = new ArrayList<>(List.of(read.args));
        for (DirectCommandLine.Arg arg : table.top(top)) {
            if (arg.kind != DirectCommandLine.PICOCLI) {
                args.add(arg);
            }
        }
        int positional = 0;
        for (DirectCommandLine.Arg arg : args) {
            String name = arg.names == null ? "positional " + positional++ : arg.names[arg.names.length - 1];
            for (String each : arg.names == null ? new String[] {name} : arg.names) {
                if (names.putIfAbsent(each, arg) != null) {
                    fail(command + ": two arguments named " + each + " in the table");
                }
            }
        }
        return names;
    }

    @ParameterizedTest
    @ValueSource(strings = {"status", "list", "show", "register", "unregister", "convert", "export", "verify", "graph",
        "metrics", "backup"})
    void theTableHoldsEveryArgumentOfPicocliModelAndNoOther(String command) {
        Set<String> model = new TreeSet<>();
        for (OptionSpec option : options(command).values()) {
            model.addAll(List.of(option.names()));
        }
        List<?> positionals = picocli().getSubcommands().get(command).getCommandSpec().positionalParameters();
        for (int i = 0; i < positionals.size(); i++) {
            model.add("positional " + i);
        }
        assertEquals(model, new TreeSet<>(table(command).keySet()), command);
    }

    @Test
    void everyCommandButHelpIsInTheTable() {
        Set<String> commands = new TreeSet<>(picocli().getSubcommands().keySet());
        commands.remove("help");
        assertEquals(commands, new TreeSet<>(COMMANDS));
        assertEquals(picocli().getSubcommands().keySet(), DirectCommandLine.table().commands());
    }

    /** The lines that give the option once: after the command and, for a shared option, before it. */
    private static List<String[]> lines(String command, OptionSpec option) {
        String name = option.longestName();
        List<String> given = new ArrayList<>();
        if (option.arity().max() == 0) {
            given.add(name);
        } else {
            String value = SAMPLE_VALUES.get(name);
            assertNotNull(value, name + " takes a value: add a sample value for it to this test");
            given.add(name);
            given.add(value);
        }
        List<String> needed = STANDING_IN.contains(command + " " + name) ? List.of()
                : NEEDED.getOrDefault(command, List.of());
        List<String[]> lines = new ArrayList<>();
        List<String> after = new ArrayList<>(List.of(command));
        after.addAll(needed);
        after.addAll(given);
        lines.add(after.toArray(new String[0]));
        if (option.inherited() || option.scopeType() == CommandLine.ScopeType.INHERIT) {
            List<String> before = new ArrayList<>(given);
            before.add(command);
            before.addAll(needed);
            lines.add(before.toArray(new String[0]));
        }
        if (given.size() == 2 && name.startsWith("--")) {
            List<String> attached = new ArrayList<>(List.of(command));
            attached.addAll(needed);
            attached.add(String.join("=", given));
            lines.add(attached.toArray(new String[0]));
        }
        return lines;
    }

    @ParameterizedTest
    @ValueSource(strings = {"status", "list", "show", "register", "unregister", "convert", "export", "verify", "graph",
        "metrics", "backup"})
    void eachOptionReadsAsPicocliReadsItOrGoesToPicocli(String command) {
        List<String> needed = NEEDED.getOrDefault(command, List.of());
        List<String> plain = new ArrayList<>(List.of(command));
        plain.addAll(needed);
        assertSameReading(plain.toArray(new String[0]));
        Map<String, DirectCommandLine.Arg> table = table(command);
        for (OptionSpec option : options(command).values()) {
            boolean read = table.get(option.longestName()).kind != DirectCommandLine.PICOCLI;
            for (String[] line : lines(command, option)) {
                if (read) {
                    assertSameReading(line);
                } else {
                    assertNull(direct(line), "DirectCommandLine read " + String.join(" ", line)
                            + ", which is left to picocli");
                }
            }
        }
    }

    /** Lines of every command, everyday and odd: "direct" when the direct path reads them, else "picocli". */
    @ParameterizedTest
    @CsvSource(delimiter = '|', value = {
        "list a* b? | direct",
        "list --columns=id,arch --system --tsv dpkg* | direct",
        "list --type=product --broken --table --root=/srv/r | direct",
        "list --json --progress --admindir /srv/d --system | direct",
        "list --columns id --columns version,name | direct",
        "list a --system b | direct",
        "list --columns a,,b | picocli",
        "list --columns ,a | picocli",
        "list --columns a, | picocli",
        "list --columns \"a,b\" | picocli",
        "list -- --system | picocli",
        "list --system --system | picocli",
        "list --tsv=true | picocli",
        "list -h | picocli",
        "list -V | picocli",
        "list --nosuch | picocli",
        "status --json --root /srv/r | direct",
        "status --json --json | picocli",
        "status extra | picocli",
        "--root user status | direct",
        "--root list list | picocli",
        "--root=list list | picocli",
        "--root=users list | direct",
        "list --root list | direct",
        "--registry user show a.b | direct",
        "--registry=user list --root /r | picocli",
        "--rootx /r list | picocli",
        "--root /r --root /r list | picocli",
        "--root | picocli",
        "--root /r | picocli",
        "--root= list | picocli",
        "show a.b | direct",
        "show --id a.b --instance 3 --version 2 | direct",
        "show --system --json a.b | direct",
        "show list | direct",
        "--root /r show status | direct",
        "show a.b --version status | direct",
        "show a.b --instance 007 | direct",
        "show a.b --instance +3 | direct",
        "show a.b --instance=12 | direct",
        "show a.b --instance 0 | picocli",
        "show a.b --instance -1 | picocli",
        "show a.b --instance x | picocli",
        "show a.b --instance 2147483648 | picocli",
        "show a.b --instance 2 --instance 2 | picocli",
        "show a b | picocli",
        "show | picocli",
        "show --id a.b a.b | picocli",
        "show -- a.b | picocli",
        "show a.b --json=true | picocli",
        "show --help | picocli",
        "show -h a.b | picocli",
        "show a.b -V | picocli",
        "show -x | picocli",
        "show @file | direct",
        "show a.b --version -2 | picocli",
        "register --id x --version 1 --type feature --name en=X --name de=Y --child c --requires r --dependent d"
            + " --compatible 2 --data k=v --parent p --location /l --uninstaller u --vendor v --unique-name n | direct",
        "register --json component.json | direct",
        "register --id \"x\" --vendor 'Q' | direct",
        "register --id x --name en=X=Y --data k= | direct",
        "register --id x --child c --child c | direct",
        "register --id x --instance 3 --version 1:2.3-4 | direct",
        "register --id x --id y | picocli",
        "register --json f --id x | picocli",
        "register --id x --type nosuch | picocli",
        "register --id x --data novalue | picocli",
        "register --id x --parent :1 | picocli",
        "register --id x --instance 0 | picocli",
        "register --version 1 | picocli",
        "register --json - | direct",
        "register --json -- | picocli",
        "export -o - | direct",
        "register --id x --help | picocli",
        "unregister a.b | direct",
        "unregister --id a.b --instance 2 | direct",
        "--root=/r unregister a.b --version 1 | direct",
        "unregister | picocli",
        "verify | direct",
        "verify --json a b | direct",
        "verify help | direct",
        "verify --version | picocli",
        "export --system -o out.json --progress | direct",
        "export --output=out.json | direct",
        "export -o=out.json | picocli",
        "export -oout.json | picocli",
        "export -o out.json -o out.json | picocli",
        "graph | direct",
        "graph a.b | direct",
        "graph a.b c | picocli",
        "metrics --packages -o m.prom | direct",
        "backup copy.db | direct",
        "backup | picocli",
        "convert old.reg --progress | direct",
        "convert | picocli",
        "nosuch | picocli",
        "help | picocli",
        "help show | picocli",
        "--help | picocli",
        "-h show | picocli",
        "--version | picocli",
        "--version show a.b | picocli"})
    void everyLineReadsAlikeOrGoesToPicocli(String line, String reader) {
        String[] args = line.split(" ");
        if (reader.equals("direct")) {
            assertSameReading(args);
        } else {
            assertNull(direct(args), "DirectCommandLine read " + line + ", which is left to picocli");
        }
    }

    /**
     * A command with what no command of the tool has yet: a split option
     * whose values no check looks at, and two positional parameters that
     * take the same argument.
     */
    @CommandLine.Command(name = "probe")
    static final class Probe extends RegistryCommand {
        @CommandLine.Option(names = "--part", split = ",")
        List<String> parts;

        @CommandLine.Parameters(index = "0", arity = "0..1")
        String first;

        @CommandLine.Parameters(index = "0..*", arity = "0..*")
        List<String> all;

        @Override
        int run(Streams streams) {
            throw new UnsupportedOperationException();
        }
    }

    /** The table the build would write for {@link Probe}. */
    private static final class ProbeTable implements DirectCommandLine.Table {
        @Override
        public Set<String> commands() {
            return Set.of("probe");
        }

        @Override
        public DirectCommandLine.Arg[] top(SwinvCommand top) {
            return new DirectCommandLine.Arg[0];
        }

        @Override
        public DirectCommandLine.Command command(String name, SwinvCommand top) {
            Probe probe = new Probe();
            return new DirectCommandLine.Command(probe, new DirectCommandLine.Arg[] {
                DirectCommandLine.option(new String[] {"--part"}, DirectCommandLine.LIST, probe, 0, ",", null, false),
                DirectCommandLine.positional(0, 0, DirectCommandLine.VALUE, probe, 1, 0),
                DirectCommandLine.positional(0, Integer.MAX_VALUE, DirectCommandLine.LIST, probe, 2, 0)});
        }

        @Override
        public Object get(Object target, int field) {
            Probe probe = (Probe) target;
            return field == 0 ? probe.parts : field == 1 ? probe.first : probe.all;
        }

        @Override
        @SuppressWarnings("unchecked")
        public void set(Object target, int field, Object value) {
            Probe probe = (Probe) target;
            switch (field) {
            case 0 -> probe.parts = (List<String>) value;
            case 1 -> probe.first = (String) value;
            default -> probe.all = (List<String>) value;
            }
        }
    }

    /** Split values: plain ones are read as picocli reads them; empty parts and quotes go to picocli, as does an argument two parameters take. */
    @ParameterizedTest
    @CsvSource(delimiter = '|', value = {
        "--part a,b --part c | direct",
        "--part a | direct",
        "'' | direct",
        "--part a,,b | picocli",
        "--part ,a | picocli",
        "--part a, | picocli",
        "--part \"a,b\" | picocli",
        "--part a\"b | picocli",
        "x | picocli"})
    void theReaderSplitsAsPicocliOrLeavesItToPicocli(String line, String reader) {
        List<String> args = new ArrayList<>(List.of("probe"));
        if (!line.isEmpty()) {
            args.addAll(List.of(line.split(" ")));
        }
        RegistryCommand direct = DirectCommandLine.parse(args.toArray(new String[0]),
                new SwinvCommand(TestStreams.discarding()), new ProbeTable());
        if (reader.equals("picocli")) {
            assertNull(direct, "DirectCommandLine read " + line + ", which is left to picocli");
            return;
        }
        assertNotNull(direct, "DirectCommandLine left " + line + " to picocli");
        Probe viaPicocli = new Probe();
        new CommandLine(viaPicocli).parseArgs(args.subList(1, args.size()).toArray(new String[0]));
        assertEquals(values(viaPicocli), values(direct), line);
    }

    /** A converter the direct path knows no twin of. */
    static final class Upper implements CommandLine.ITypeConverter<String> {
        @Override
        public String convert(String text) {
            return text.toUpperCase(java.util.Locale.ROOT);
        }
    }

    /** Arguments of every kind the table may hold, each named for how the direct path reads it. */
    @CommandLine.Command(name = "odd")
    static final class Odd extends RegistryCommand {
        @CommandLine.Option(names = "--value")
        String value;

        @CommandLine.Option(names = "--flag")
        boolean flag;

        @CommandLine.Option(names = "--list")
        List<String> list = new ArrayList<>();

        @CommandLine.Option(names = "--converted", converter = Identity.InstanceConverter.class)
        Integer converted;

        @CommandLine.Option(names = "--picocli-on")
        boolean on = true;

        @CommandLine.Option(names = "--picocli-default", defaultValue = "x")
        String withDefault;

        @CommandLine.Option(names = "--picocli-optional", arity = "0..1")
        String optional;

        @CommandLine.Option(names = "--picocli-int")
        int number;

        @CommandLine.Option(names = "--picocli-converter", converter = Upper.class)
        String upper;

        @CommandLine.Option(names = "--picocli-ask", interactive = true)
        String ask;

        @CommandLine.Option(names = "--picocli-negatable", negatable = true)
        boolean negatable;

        @CommandLine.Option(names = "--picocli-filled")
        List<String> filled = new ArrayList<>(List.of("a"));

        @CommandLine.Option(names = "--picocli-regex", split = "[,;]")
        List<String> regex;

        @CommandLine.Option(names = "--picocli-split", split = ",")
        String[] split;

        @CommandLine.Option(names = "--picocli-dot", split = ".")
        List<String> dot;

        @CommandLine.Option(names = "--picocli-pair", split = ";;")
        List<String> pair;

        @CommandLine.Option(names = "--picocli-enum")
        java.util.concurrent.TimeUnit unit;

        @CommandLine.Option(names = "--picocli-help", usageHelp = true)
        boolean help;

        @CommandLine.Parameters(index = "0", arity = "1")
        String positionalValue;

        @CommandLine.Parameters(index = "1..*", arity = "0..*")
        List<String> positionalList;

        @CommandLine.Parameters(index = "1..2", arity = "0..*")
        List<String> picocliPositional;

        @CommandLine.Parameters(index = "3..4")
        String picocliWide;

        @Override
        int run(Streams streams) {
            throw new UnsupportedOperationException();
        }
    }

    @Test
    void theBuildLeavesToPicocliWhatItCannotReadAlike() {
        CommandLine tool = new CommandLine(new SwinvCommand());
        tool.addSubcommand("odd", new Odd());
        String source = CommandModelWriter.write(tool);
        // The table's entry of the command.
        int start = source.indexOf("{@code swinv odd}. */\n        private static DirectCommandLine.Command");
        assertTrue(start > 0, source);
        source = source.substring(start, source.indexOf("});", start));
        List<String> entries = new ArrayList<>();
        for (String line : source.split("\n")) {
            String entry = line.strip();
            if (entry.startsWith("DirectCommandLine.option(") || entry.startsWith("DirectCommandLine.picocliOnly(")
                    || entry.startsWith("DirectCommandLine.positional(")) {
                entries.add(entry);
            }
        }
        Map<String, String> expected = new LinkedHashMap<>();
        expected.put("--value", "DirectCommandLine.option(new String[] {\"--value\"}, DirectCommandLine.VALUE, object, ");
        expected.put("--flag", "DirectCommandLine.option(new String[] {\"--flag\"}, DirectCommandLine.FLAG, object, ");
        expected.put("--list", "DirectCommandLine.option(new String[] {\"--list\"}, DirectCommandLine.LIST, object, ");
        expected.put("--converted", "DirectCommandLine.option(new String[] {\"--converted\"}, DirectCommandLine.VALUE,");
        for (String name : List.of("--picocli-on", "--picocli-default", "--picocli-optional", "--picocli-int",
                "--picocli-converter", "--picocli-ask", "--picocli-negatable", "--picocli-filled", "--picocli-regex",
                "--picocli-split", "--picocli-dot", "--picocli-pair", "--picocli-enum", "--picocli-help")) {
            expected.put(name, "DirectCommandLine.picocliOnly(new String[] {\"" + name + "\"})");
        }
        for (Map.Entry<String, String> option : expected.entrySet()) {
            List<String> found = entries.stream().filter(e -> e.contains("{\"" + option.getKey() + "\"}")).toList();
            assertEquals(1, found.size(), option.getKey() + " in " + entries);
            assertTrue(found.get(0).startsWith(option.getValue()), found.get(0));
        }
        assertTrue(entries.stream().anyMatch(e -> e.contains("--converted")
                && e.contains(", new com.quarn.swinv.tool.Identity.InstanceText(), false)")), entries.toString());
        List<String> positionals = entries.stream().filter(e -> !e.contains("{\"")).toList();
        assertEquals(4, positionals.size(), positionals.toString());
        assertEquals(1, positionals.stream().filter(e -> e.startsWith(
                "DirectCommandLine.positional(0, 0, DirectCommandLine.VALUE, object, ") && e.endsWith(", 1),")).count(),
                positionals.toString());
        assertEquals(1, positionals.stream().filter(e -> e.startsWith(
                "DirectCommandLine.positional(1, Integer.MAX_VALUE, DirectCommandLine.LIST, object, ")
                && e.endsWith(", 0),")).count(), positionals.toString());
        assertEquals(2, positionals.stream().filter(e -> e.equals("DirectCommandLine.picocliOnly(null),")).count(),
                positionals.toString());
    }

    /**
     * A shared option given before and after the command's name is given
     * twice: the direct path leaves the line to picocli, which refuses it as
     * it refuses one given twice on either side.
     */
    @ParameterizedTest
    @CsvSource(delimiter = '|', value = {
        "--root /srv/a status --root /srv/a | status: --root | swinv status",
        "--root=/srv/a list --root /srv/b | list: --root | swinv list",
        "--admindir /srv/d list --system --admindir /srv/d | list: --admindir | swinv list",
        "--rpmdbpath /srv/r status --rpmdbpath=/srv/r | status: --rpmdbpath | swinv status",
        "--registry user list --registry user | list: --registry | swinv list",
        "--root /srv/a --root /srv/a status | --root | swinv",
        "status --root /srv/a --root /srv/a | status: --root | swinv status",
        "--root /srv/a show a.b --root /srv/a | show: --root | swinv show",
        "--registry user verify --registry=user | verify: --registry | swinv verify"})
    void aSharedOptionGivenTwiceIsRefusedOnBothPaths(String line, String mistake, String help) {
        String[] args = line.split(" ");
        assertNull(direct(args), "DirectCommandLine read " + line);
        TestStreams.Run run = TestStreams.run(args);
        assertEquals(Swinv.EXIT_USAGE, run.status(), line);
        assertEquals("", run.out(), line);
        assertEquals("swinv: " + mistake + ": given more than once; see '" + help + " --help'\n", run.err(), line);
    }

    @TempDir
    Path work;

    /**
     * Lines the direct path reads, run one after the other over the real
     * registry, once as a run reads them and once through picocli alone, each
     * in a registry of its own: the same output and exit status.
     */
    @Test
    void aLineReadDirectlyRunsAsPicocliRunsIt() {
        String[][] lines = {
            {"status"},
            {"register", "--id", "a.b", "--version", "1", "--type", "product", "--name", "en=A", "--data", "k=v"},
            {"register", "--id", "a.c", "--instance", "2", "--parent", "a.b", "--requires", "a.z"},
            {"show", "a.b"},
            {"show", "--json", "--id", "a.c", "--instance", "2"},
            {"show", "a.c", "--instance", "1"},
            {"list", "--columns", "id,instance,broken"},
            {"verify"},
            {"verify", "--json", "a.c"},
            {"graph", "a.b"},
            {"unregister", "a.b", "--version", "2"},
            {"unregister", "--id", "a.b"},
            {"list", "--broken"}};
        String direct = work.resolve("direct").toString();
        String picocli = work.resolve("picocli").toString();
        for (String[] line : lines) {
            String shown = String.join(" ", line);
            String[] inDirect = withRoot(direct, line);
            assertNotNull(direct(inDirect), "DirectCommandLine left " + shown + " to picocli");
            TestStreams.Run viaDirect = TestStreams.run(inDirect);
            TestStreams.Run viaPicocli = TestStreams.runThroughPicocli(withRoot(picocli, line));
            assertEquals(viaPicocli.status(), viaDirect.status(), shown);
            assertEquals(viaPicocli.out().replace(picocli, "ROOT"), viaDirect.out().replace(direct, "ROOT"), shown);
            assertEquals(viaPicocli.err().replace(picocli, "ROOT"), viaDirect.err().replace(direct, "ROOT"), shown);
        }
    }

    private static String[] withRoot(String root, String[] line) {
        List<String> args = new ArrayList<>(List.of("--root", root));
        args.addAll(List.of(line));
        return args.toArray(new String[0]);
    }

    private static RegistryCommand direct(String[] line) {
        return DirectCommandLine.parse(line, new SwinvCommand(TestStreams.discarding()));
    }

    /** The direct path reads the line, and every field of the command and of the tool holds what picocli puts there. */
    private static void assertSameReading(String[] line) {
        String shown = String.join(" ", line);
        RegistryCommand direct = direct(line);
        assertNotNull(direct, "DirectCommandLine left " + shown + " to picocli");
        ParseResult parsed = picocli().parseArgs(line);
        Object viaPicocli = parsed.subcommand().commandSpec().userObject();
        assertEquals(viaPicocli.getClass(), direct.getClass(), shown);
        assertEquals(values(((RegistryCommand) viaPicocli).top), values(direct.top), shown);
        assertEquals(values(viaPicocli), values(direct), shown);
    }

    /** What the object's annotated options and parameters hold, by name. */
    private static Map<String, Object> values(Object command) {
        CommandSpec model = CommandSpec.forAnnotatedObject(command);
        Map<String, Object> values = new LinkedHashMap<>();
        Set<String> seen = new HashSet<>();
        for (ArgSpec arg : model.args()) {
            String name = arg instanceof OptionSpec option ? option.longestName() : arg.paramLabel();
            if (!seen.add(name)) {
                fail("two arguments named " + name);
            }
            values.put(name, arg.getValue());
        }
        return values;
    }
}

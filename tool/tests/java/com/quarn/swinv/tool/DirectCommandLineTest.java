// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import java.util.ArrayList;
import java.util.HashSet;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeSet;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.ValueSource;
import picocli.CommandLine;
import picocli.CommandLine.Model.ArgSpec;
import picocli.CommandLine.Model.CommandSpec;
import picocli.CommandLine.Model.OptionSpec;
import picocli.CommandLine.ParseResult;

/**
 * The direct reading of {@code status} and {@code list} against picocli's
 * model: every option is either read alike by both or sends its line to
 * picocli.
 */
class DirectCommandLineTest {

    /** A value each option that takes one accepts. */
    private static final Map<String, String> SAMPLE_VALUES = Map.of(
            "--root", "/srv/registry",
            "--admindir", "/srv/dpkg",
            "--rpmdbpath", "/srv/rpm",
            "--registry", "user",
            "--type", "feature",
            "--columns", "id,version,vendor");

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

    @ParameterizedTest
    @ValueSource(strings = {"status", "list"})
    void everyOptionIsReadDirectlyOrLeftToPicocli(String command) {
        Set<String> read = DirectCommandLine.READ.get(command);
        Set<String> unaccounted = new TreeSet<>(options(command).keySet());
        unaccounted.removeAll(read);
        unaccounted.removeAll(DirectCommandLine.PICOCLI_ONLY);
        assertTrue(unaccounted.isEmpty(), command + ": options neither read by DirectCommandLine nor in its"
                + " PICOCLI_ONLY: " + unaccounted);
        Set<String> stale = new TreeSet<>(read);
        stale.removeAll(options(command).keySet());
        assertTrue(stale.isEmpty(), command + ": DirectCommandLine.READ names options picocli does not know: " + stale);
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
        List<String[]> lines = new ArrayList<>();
        List<String> after = new ArrayList<>(List.of(command));
        after.addAll(given);
        lines.add(after.toArray(new String[0]));
        if (option.inherited() || option.scopeType() == CommandLine.ScopeType.INHERIT) {
            List<String> before = new ArrayList<>(given);
            before.add(command);
            lines.add(before.toArray(new String[0]));
            List<String> attached = new ArrayList<>(List.of(command));
            attached.add(String.join("=", given));
            if (given.size() == 2) {
                lines.add(attached.toArray(new String[0]));
            }
        }
        return lines;
    }

    @ParameterizedTest
    @ValueSource(strings = {"status", "list"})
    void eachOptionReadsAsPicocliReadsItOrGoesToPicocli(String command) {
        assertSameReading(new String[] {command});
        for (OptionSpec option : options(command).values()) {
            boolean read = DirectCommandLine.READ.get(command).contains(option.longestName());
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

    @ParameterizedTest
    @ValueSource(strings = {
        "list a* b?",
        "list --columns=id,arch --system --tsv dpkg*",
        "list --type=product --broken --table --root=/srv/r",
        "list --json --progress --admindir /srv/d --system",
        "status --json --root /srv/r"})
    void everydayLinesReadAlike(String line) {
        assertSameReading(line.split(" "));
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
        "status --root /srv/a --root /srv/a | status: --root | swinv status"})
    void aSharedOptionGivenTwiceIsRefusedOnBothPaths(String line, String mistake, String help) {
        String[] args = line.split(" ");
        assertNull(direct(args), "DirectCommandLine read " + line);
        TestStreams.Run run = TestStreams.run(args);
        assertEquals(Swinv.EXIT_USAGE, run.status(), line);
        assertEquals("", run.out(), line);
        assertEquals("swinv: " + mistake + ": given more than once; see '" + help + " --help'\n", run.err(), line);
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
        CommandSpec spec = CommandSpec.forAnnotatedObject(command);
        Map<String, Object> values = new LinkedHashMap<>();
        Set<String> seen = new HashSet<>();
        for (ArgSpec arg : spec.args()) {
            String name = arg instanceof OptionSpec option ? option.longestName() : arg.paramLabel();
            if (!seen.add(name)) {
                fail("two arguments named " + name);
            }
            values.put(name, arg.getValue());
        }
        return values;
    }
}

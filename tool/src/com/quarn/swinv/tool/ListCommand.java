package com.quarn.swinv.tool;

import com.quarn.swinv.core.ComponentDescription;
import com.quarn.swinv.core.RegistryNotAvailableException;
import java.io.PrintStream;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.function.Function;
import java.util.regex.Pattern;
import picocli.CommandLine.Command;
import picocli.CommandLine.Option;
import picocli.CommandLine.Parameters;

/**
 * {@code list [PATTERN...]}: one line per registered component, or per
 * package of the system's package database with {@code --system}; a table on
 * a terminal, TAB-separated lines otherwise, or JSON.
 */
@Command(name = "list", mixinStandardHelpOptions = true, versionProvider = VersionProvider.class,
        description = {"Lists the registered components, or the system's packages.",
            "One line per registered component (with --system: per package of the system's package database),"
                + " sorted by ID and instance: a table with a header when stdout is a terminal (or with --table),"
                + " TAB-separated lines without a header otherwise (or with --tsv), a JSON array with --json."})
final class ListCommand extends RegistryCommand {

    /** The columns there are, by name, in their default order first. */
    static final Map<String, Function<ComponentDescription, String>> COLUMNS = new LinkedHashMap<>();
    static final String DEFAULT_COLUMNS = "id,instance,version,type,unique-name,name,broken";

    static {
        COLUMNS.put("id", c -> TextFormat.value(c.getID()));
        COLUMNS.put("instance", c -> Integer.toString(c.getInstance()));
        COLUMNS.put("version", c -> TextFormat.value(c.getVersion()));
        COLUMNS.put("type", TextFormat::typeName);
        COLUMNS.put("unique-name", c -> TextFormat.value(c.getUniqueName()));
        COLUMNS.put("name", TextFormat::displayName);
        COLUMNS.put("broken", c -> TextFormat.value(c.getData().get(TextFormat.BROKEN_KEY)));
        COLUMNS.put("location", c -> TextFormat.value(c.getLocation()));
        COLUMNS.put("uninstaller", c -> TextFormat.value(c.getUninstaller()));
        COLUMNS.put("vendor", c -> TextFormat.value(c.getVendor()));
        COLUMNS.put("parent", c -> TextFormat.reference(c.getParent()));
    }

    @Parameters(arity = "0..*", paramLabel = "PATTERN",
            description = "only IDs matching one of these shell globs (*, ?, [...])")
    List<String> patterns = new ArrayList<>();

    @Option(names = "--system", description = "list the packages of the system's package database (dpkg)")
    boolean system;

    @Option(names = "--type", paramLabel = "TYPE", completionCandidates = TypeNames.class,
            description = "only components of this type: ${COMPLETION-CANDIDATES}")
    String type;

    @Option(names = "--broken", description = "only components that miss their parent or a required component")
    boolean broken;

    @Option(names = "--columns", paramLabel = "NAME,...", split = ",",
            description = "the columns, in order, of: id, instance, version, type, unique-name, name, broken,"
                    + " location, uninstaller, vendor, parent (default " + DEFAULT_COLUMNS + ")")
    List<String> columns;

    @Option(names = "--tsv", description = "TAB-separated lines without a header, even on a terminal")
    boolean tsv;

    @Option(names = "--table", description = "aligned columns with a header, even when not on a terminal")
    boolean table;

    @Option(names = "--json", description = "a JSON array of component objects (see README)")
    boolean json;

    @Option(names = "--progress", description = "show progress on stderr even when it is not a terminal")
    boolean progress;

    /** The types, for the help text and shell completion. */
    static final class TypeNames extends ArrayList<String> {
        private static final long serialVersionUID = 1L;

        TypeNames() {
            super(List.of("product", "feature", "component"));
        }
    }

    @Override
    boolean writes() {
        return false;
    }

    @Override
    void validate() {
        if ((tsv ? 1 : 0) + (table ? 1 : 0) + (json ? 1 : 0) > 1) {
            throw usage("--tsv, --table and --json exclude each other");
        }
        if (json && columns != null) {
            throw usage("--columns does not apply to --json");
        }
        if (type != null && TextFormat.typeNamed(type) == null) {
            throw usage("--type: not product, feature or component: " + type);
        }
        for (String column : columns()) {
            if (!COLUMNS.containsKey(column)) {
                throw usage("--columns: no column " + column + "; there are " + String.join(",", COLUMNS.keySet()));
            }
        }
    }

    private List<String> columns() {
        return columns != null ? columns : List.of(DEFAULT_COLUMNS.split(","));
    }

    @Override
    int run(Streams streams) throws RegistryNotAvailableException {
        ProgressPrinter printer = ProgressPrinter.wanted(streams, progress);
        List<ComponentDescription> components = system ? Components.system(printer) : Components.registered(printer);
        ProgressPrinter.finish(printer);
        List<Pattern> globs = patterns.stream().map(Components::glob).toList();
        List<ComponentDescription> shown = components.stream()
                .filter(c -> globs.isEmpty() || globs.stream().anyMatch(g -> g.matcher(c.getID()).matches()))
                .filter(c -> type == null || type.equals(TextFormat.typeName(c)))
                .filter(c -> !broken || c.getData().containsKey(TextFormat.BROKEN_KEY))
                .toList();
        if (json) {
            streams.out().println(ComponentJson.write(shown));
            return Swinv.EXIT_OK;
        }
        List<List<String>> rows = new ArrayList<>();
        for (ComponentDescription component : shown) {
            rows.add(columns().stream().map(column -> COLUMNS.get(column).apply(component)).toList());
        }
        if (table || (!tsv && streams.outTerminal())) {
            printTable(streams.out(), columns(), rows);
        } else {
            for (List<String> row : rows) {
                streams.out().println(String.join("\t", row));
            }
        }
        return Swinv.EXIT_OK;
    }

    /** Aligned columns, two spaces apart, under an upper-case header; the last column is not padded. */
    static void printTable(PrintStream out, List<String> columns, List<List<String>> rows) {
        List<List<String>> lines = new ArrayList<>();
        lines.add(columns.stream().map(c -> c.toUpperCase(Locale.ROOT)).toList());
        lines.addAll(rows);
        int[] widths = new int[columns.size()];
        for (List<String> line : lines) {
            for (int i = 0; i < widths.length; i++) {
                widths[i] = Math.max(widths[i], width(line.get(i)));
            }
        }
        for (List<String> line : lines) {
            StringBuilder text = new StringBuilder();
            for (int i = 0; i < widths.length; i++) {
                text.append(line.get(i));
                if (i + 1 < widths.length) {
                    text.append(" ".repeat(widths[i] - width(line.get(i)) + 2));
                }
            }
            out.println(text);
        }
    }

    /** Characters as a terminal shows them: code points, not UTF-16 units. */
    private static int width(String text) {
        return text.codePointCount(0, text.length());
    }
}

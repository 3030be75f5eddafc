// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import com.quarn.swinv.core.ComponentDescription;
import com.quarn.swinv.core.RegistryNotAvailableException;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Comparator;
import java.util.IdentityHashMap;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.regex.Pattern;
import picocli.CommandLine.Command;
import picocli.CommandLine.Mixin;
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
final class ListCommand extends RegistryCommand implements ListingWarmUp.Target {

    /** The columns there are, by name, in their default order first. */
    static final List<String> COLUMNS = List.of("id", "instance", "version", "type", "unique-name", "name", "broken",
            "location", "uninstaller", "vendor", "parent", "arch", "registry");
    static final String DEFAULT_COLUMNS = "id,instance,version,type,unique-name,name,broken";
    /**
     * A package's type and unique name never vary (product, its name); the
     * architecture says which instance of a name is which; its description,
     * the longest, comes last, where a table on a terminal cuts it.
     */
    static final String SYSTEM_COLUMNS = "id,instance,arch,version,broken,name";
    /** A user's two registries listed together: each line says which one it is from. */
    static final String EVERY_REGISTRY_COLUMNS = DEFAULT_COLUMNS + ",registry";

    /** A column's value: a switch, not a table of lambdas, each of which would cost a bootstrap at start-up. */
    static String cell(String column, ComponentDescription c) {
        int kind = COLUMNS.indexOf(column);
        return plain(kind) ? TextFormat.value(text(kind, c)) : composed(kind, c);
    }

    /**
     * Whether the column at that index of {@link #COLUMNS} prints one text of
     * the description, escaped (all but instance, parent and registry).
     */
    private static boolean plain(int kind) {
        return kind != 1 && kind != 10 && kind != REGISTRY;
    }

    /** The text a plain column prints, before escaping; null when unset. */
    private static String text(int kind, ComponentDescription c) {
        return switch (kind) {
        case 0 -> c.getID(); // id
        case 2 -> c.getVersion(); // version
        case 3 -> TextFormat.typeText(c); // type
        case 4 -> c.getUniqueName(); // unique-name
        case 5 -> TextFormat.displayNameText(c); // name
        case 6 -> c.getData().get(TextFormat.BROKEN_KEY); // broken
        case 7 -> c.getLocation(); // location
        case 8 -> c.getUninstaller(); // uninstaller
        case 9 -> c.getVendor(); // vendor
        case 11 -> Components.architecture(c); // arch
        default -> throw new IllegalArgumentException(COLUMNS.get(kind));
        };
    }

    /** The cell of a column that is not plain, but for the registry's. */
    private static String composed(int kind, ComponentDescription c) {
        return switch (kind) {
        case 1 -> Integer.toString(c.getInstance()); // instance
        case 10 -> TextFormat.reference(c.getParent()); // parent
        default -> throw new IllegalArgumentException(kind < 0 ? "no column" : COLUMNS.get(kind));
        };
    }

    @Parameters(arity = "0..*", paramLabel = "PATTERN",
            description = "only IDs matching one of these shell globs (*, ?, [...]); NAME:ARCH matches a system"
                    + " package of that architecture")
    List<String> patterns = new ArrayList<>();

    @Mixin
    final SystemOption system = systemOption();

    @Option(names = "--type", paramLabel = "TYPE", completionCandidates = ComponentTypes.Candidates.class,
            description = "only components of this type: ${COMPLETION-CANDIDATES}")
    String type;

    @Option(names = "--broken", description = "only components that miss their parent or a required component")
    boolean broken;

    @Option(names = "--columns", paramLabel = "NAME", split = ",",
            description = "the columns, in order, of: id, instance, version, type, unique-name, name, broken,"
                    + " location, uninstaller, vendor, parent, arch, registry, in any case; all for every one, help"
                    + " for what each holds (default " + DEFAULT_COLUMNS + ", with --system " + SYSTEM_COLUMNS + ")")
    List<String> columns;

    @Option(names = "--tsv", description = "TAB-separated lines without a header, even on a terminal")
    boolean tsv;

    @Option(names = "--table", description = "aligned columns with a header, even when not on a terminal")
    boolean table;

    @Option(names = "--json", description = "a JSON array of component objects (see README)")
    boolean json;

    @Option(names = "--progress", description = "with --system, show progress on stderr even when it is not a terminal")
    boolean progress;

    /** The warm-up of a system listing, while it runs; null when there is none. */
    private ListingWarmUp warmUp;

    @Override
    void validate() {
        if ((tsv ? 1 : 0) + (table ? 1 : 0) + (json ? 1 : 0) > 1) {
            throw usage("--tsv, --table and --json exclude each other");
        }
        if (json && columns != null) {
            throw usage("--columns does not apply to --json");
        }
        if (type != null && ComponentTypes.named(type) == null) {
            throw usage("--type: " + ComponentTypes.refusal(type));
        }
        for (String pattern : patterns) {
            try {
                Components.glob(pattern);
            } catch (IllegalArgumentException e) {
                throw usage("malformed pattern " + pattern + ": " + e.getMessage());
            }
        }
        if (columns != null) {
            List<String> named = new ArrayList<>(columns.size());
            for (String column : columns) {
                named.add(column.toLowerCase(Locale.ROOT));
            }
            columns = named.equals(List.of("all")) ? COLUMNS : named;
        }
        if (columnsHelp()) {
            return;
        }
        for (String column : columns()) {
            if (!COLUMNS.contains(column)) {
                throw usage("--columns: no column " + column + "; there are " + String.join(",", COLUMNS)
                        + " (--columns help says what each holds)");
            }
        }
    }

    private boolean columnsHelp() {
        return columns != null && columns.equals(List.of("help"));
    }

    /** {@code --columns help}: what each column holds, before any registry is read. */
    @Override
    Integer prepare(Streams streams) {
        if (!columnsHelp()) {
            // While the library is loaded and reads the packages, where a
            // second processor can run it beside the listing.
            if (system.given && Runtime.getRuntime().availableProcessors() > 1) {
                warmUp = ListingWarmUp.start(this);
            }
            return null;
        }
        List<String[]> rows = new ArrayList<>();
        for (String column : COLUMNS) {
            rows.add(new String[] {column, columnMeaning(column)});
        }
        printTable(streams.out(), List.of("column", "holds"), rows, 0);
        return Swinv.EXIT_OK;
    }

    static String columnMeaning(String column) {
        return switch (column) {
        case "id" -> "the component's ID (with --system: the package's name)";
        case "instance" -> "the instance number, 1 or more";
        case "version" -> "the version";
        case "type" -> "product, feature or component";
        case "unique-name" -> "the unique name";
        case "name" -> "the display name, English or else the first language";
        case "broken" -> "what the component misses (its parent or a required component), - when whole";
        case "location" -> "where the component is installed";
        case "uninstaller" -> "the program that removes it";
        case "vendor" -> "who makes it";
        case "parent" -> "the parent, as ID/INSTANCE/VERSION";
        case "arch" -> "a system package's architecture, as its package manager names it";
        case "registry" -> "the registry it is in: system, user, or - for another root";
        default -> throw new IllegalArgumentException(column);
        };
    }

    private List<String> columns(boolean everyRegistry) {
        if (columns != null) {
            return columns;
        }
        return List.of((system.given ? SYSTEM_COLUMNS : everyRegistry ? EVERY_REGISTRY_COLUMNS : DEFAULT_COLUMNS).split(","));
    }

    private List<String> columns() {
        return columns(false);
    }

    @Override
    boolean readsEveryRegistry() {
        return !system.given;
    }

    @Override
    int runEvery(Streams streams) throws RegistryNotAvailableException {
        Listings listings = readEvery(streams);
        List<ComponentDescription> components = new ArrayList<>();
        Map<ComponentDescription, String> registries = new IdentityHashMap<>();
        for (Map.Entry<String, List<ComponentDescription>> registry : listings.byRegistry.entrySet()) {
            for (ComponentDescription component : registry.getValue()) {
                components.add(component);
                registries.put(component, registry.getKey());
            }
        }
        // Sorted as one registry's listing is; the system's first of the same identity.
        components.sort(Comparator.comparing(ComponentDescription::getID)
                .thenComparingInt(ComponentDescription::getInstance));
        int shown = show(streams, components, registries);
        return listings.status != Swinv.EXIT_OK ? listings.status : shown;
    }

    @Override
    int run(Streams streams) throws RegistryNotAvailableException {
        // Only the system's package database is slow enough to show progress for.
        ProgressPrinter printer = system.given ? ProgressPrinter.wanted(streams, progress) : null;
        List<ComponentDescription> components = system.given ? Components.system(printer) : Components.registered(null);
        ProgressPrinter.finish(printer);
        int status = show(streams, components, null);
        // Long over for a machine's packages; no thread of the tool's outlives its command.
        if (warmUp != null) {
            warmUp.finish();
        }
        return status;
    }

    /**
     * Prints what the options select.
     *
     * @param registries each component's registry when a user's registries are listed together, else null
     */
    private int show(Streams streams, List<ComponentDescription> components,
            Map<ComponentDescription, String> registries) {
        // Plain loops: each stream pipeline and lambda adds start-up work to a short run.
        List<Pattern> globs = new ArrayList<>();
        for (String pattern : patterns) {
            globs.add(Components.glob(pattern));
        }
        boolean[] matched = new boolean[globs.size()];
        // With nothing to select by, every component is shown: no loop over them.
        List<ComponentDescription> shown = components;
        if (type != null || broken || !globs.isEmpty()) {
            shown = new ArrayList<>();
            for (ComponentDescription component : components) {
                if ((type == null || type.equals(TextFormat.typeName(component)))
                        && (!broken || component.getData().containsKey(TextFormat.BROKEN_KEY))
                        && matches(component, globs, matched)) {
                    shown.add(component);
                }
            }
        }
        int status = Swinv.EXIT_OK;
        // As dpkg-query -W: a pattern that matches nothing is said, and the answer is not a success.
        for (int i = 0; i < matched.length; i++) {
            if (!matched[i]) {
                streams.complain("no " + (system.given ? "package" : "component") + " matches "
                        + TextFormat.value(patterns.get(i)));
                status = Swinv.EXIT_FAILED;
            }
        }
        if (json) {
            ComponentJson.print(streams.out(),
                    registries == null ? ComponentJson.of(shown) : jsonByRegistry(shown, registries));
            return status;
        }
        List<String> columns = columns(registries != null);
        // One root's listing: its registry's name, if it is one of them.
        String registry = registries != null || system.given ? null
                : TextFormat.value(Registries.nameOf(RegistryRoot.directory()));
        int[] kinds = new int[columns.size()];
        for (int i = 0; i < kinds.length; i++) {
            kinds[i] = COLUMNS.indexOf(columns.get(i));
        }
        if (table || (!tsv && streams.outTerminal())) {
            List<String[]> rows = new ArrayList<>(shown.size());
            for (ComponentDescription component : shown) {
                String[] row = new String[kinds.length];
                for (int i = 0; i < row.length; i++) {
                    int kind = kinds[i];
                    row[i] = plain(kind) ? TextFormat.value(text(kind, component))
                            : kind == REGISTRY ? registryCell(component, registries, registry) : composed(kind, component);
                }
                rows.add(row);
            }
            printTable(streams.out(), columns, rows, Terminal.width(streams.outTerminal()));
        } else {
            // Straight to UTF-8: one character above Latin-1 anywhere would
            // turn a StringBuilder of the whole listing into two bytes a char.
            Utf8Lines out = new Utf8Lines(shown.size() * 64);
            appendLines(out, shown, kinds, registries, registry);
            out.writeTo(streams.out());
        }
        return status;
    }

    /** TAB-separated lines of those columns ({@link #COLUMNS} indexes), without a header. */
    private void appendLines(Utf8Lines out, List<ComponentDescription> shown, int[] kinds,
            Map<ComponentDescription, String> registries, String registry) {
        String newline = System.lineSeparator();
        for (ComponentDescription component : shown) {
            for (int i = 0; i < kinds.length; i++) {
                if (i > 0) {
                    out.append('\t');
                }
                int kind = kinds[i];
                if (plain(kind)) {
                    out.appendValue(text(kind, component));
                } else {
                    out.append(kind == REGISTRY ? registryCell(component, registries, registry)
                            : composed(kind, component));
                }
            }
            out.append(newline);
        }
    }

    /** The lines of {@link ListingWarmUp}'s descriptions, in the columns this line asks for, kept nowhere. */
    @Override
    public void warmUp(List<ComponentDescription> made) {
        List<String> shown = columns();
        int[] kinds = new int[shown.size()];
        for (int i = 0; i < kinds.length; i++) {
            kinds[i] = COLUMNS.indexOf(shown.get(i));
        }
        appendLines(new Utf8Lines(made.size() * 64), made, kinds, null, null);
    }

    /** Index of the registry's column in {@link #COLUMNS}. */
    private static final int REGISTRY = 12;

    private String registryCell(ComponentDescription component, Map<ComponentDescription, String> registries,
            String registry) {
        return registries != null ? registries.get(component) : system.given ? TextFormat.UNSET : registry;
    }

    /** A user's registries listed together: one object, each registry's name to its array of components. */
    private static Map<String, List<ComponentJson>> jsonByRegistry(List<ComponentDescription> shown,
            Map<ComponentDescription, String> registries) {
        Map<String, List<ComponentJson>> grouped = new LinkedHashMap<>();
        for (String name : Registries.NAMES) {
            grouped.put(name, new ArrayList<>());
        }
        for (ComponentDescription component : shown) {
            grouped.get(registries.get(component)).add(ComponentJson.of(component));
        }
        return grouped;
    }

    /** Whether the component matches any glob (or there are none); marks each glob it matches. */
    private static boolean matches(ComponentDescription component, List<Pattern> globs, boolean[] matched) {
        boolean any = globs.isEmpty();
        String qualified = null;
        for (int i = 0; i < matched.length; i++) {
            Pattern glob = globs.get(i);
            if (glob.matcher(component.getID()).matches()) {
                matched[i] = true;
                any = true;
                continue;
            }
            // As dpkg-query takes them: NAME:ARCH, globs on either side.
            if (qualified == null) {
                String arch = Components.architecture(component);
                qualified = arch == null ? "" : component.getID() + ":" + arch;
            }
            if (!qualified.isEmpty() && glob.matcher(qualified).matches()) {
                matched[i] = true;
                any = true;
            }
        }
        return any;
    }

    /**
     * Aligned columns, two spaces apart, under an upper-case header; the last
     * column is not padded, and as {@code dpkg -l} does, each line is cut to
     * the width (0: no limit), so that a row never wraps.
     */
    static void printTable(PrintStream out, List<String> columns, List<String[]> rows, int width) {
        List<String[]> lines = new ArrayList<>(rows.size() + 1);
        String[] header = new String[columns.size()];
        for (int i = 0; i < header.length; i++) {
            header[i] = columns.get(i).toUpperCase(Locale.ROOT);
        }
        lines.add(header);
        lines.addAll(rows);
        int[] widths = new int[header.length];
        for (String[] line : lines) {
            for (int i = 0; i < widths.length; i++) {
                widths[i] = Math.max(widths[i], width(line[i]));
            }
        }
        StringBuilder text = new StringBuilder();
        for (String[] line : lines) {
            int start = text.length();
            for (int i = 0; i < widths.length; i++) {
                text.append(line[i]);
                if (i + 1 < widths.length) {
                    text.append(" ".repeat(widths[i] - width(line[i]) + 2));
                }
            }
            if (width > 0 && text.codePointCount(start, text.length()) > width) {
                int end = text.offsetByCodePoints(start, width);
                while (end > start && text.charAt(end - 1) == ' ') {
                    end--;
                }
                text.setLength(end);
            }
            text.append(System.lineSeparator());
        }
        print(out, text);
    }

    /** The whole listing in one write: line by line, the encoder's set-up for each line dominates a short run. */
    private static void print(PrintStream out, StringBuilder text) {
        byte[] bytes = text.toString().getBytes(StandardCharsets.UTF_8);
        out.write(bytes, 0, bytes.length);
    }

    /** Text gathered as UTF-8 bytes, as {@link String#getBytes} gives them, for one write. */
    static final class Utf8Lines {
        private byte[] bytes;
        private int length;

        Utf8Lines(int capacity) {
            bytes = new byte[Math.max(capacity, 16)];
        }

        void append(char ascii) {
            room(1);
            bytes[length++] = (byte) ascii;
        }

        void append(String text) {
            int n = text.length();
            room(n);
            int at = length;
            for (int i = 0; i < n; i++) {
                char c = text.charAt(i);
                if (c >= 0x80) {
                    // Whole strings only: a pair of surrogates never falls apart.
                    byte[] encoded = text.getBytes(StandardCharsets.UTF_8);
                    room(encoded.length);
                    System.arraycopy(encoded, 0, bytes, length, encoded.length);
                    length += encoded.length;
                    return;
                }
                bytes[at++] = (byte) c;
            }
            length = at;
        }

        /**
         * A value as {@link TextFormat#value} prints it: nearly every one is
         * ASCII with nothing to escape, told from its UTF-8 bytes, which are
         * then copied as they are.
         */
        void appendValue(String text) {
            if (text == null) {
                append(TextFormat.UNSET);
                return;
            }
            byte[] encoded = text.getBytes(StandardCharsets.UTF_8);
            int n = encoded.length;
            // Up to the first byte that is not printable ASCII (a byte of a
            // character above it is negative), or the '?' of a lone surrogate.
            int i = 0;
            while (i < n) {
                byte b = encoded[i];
                if (b < 0x20 || b == '\\' || b == 0x7f || (b == '?' && text.charAt(i) != '?')) {
                    break;
                }
                i++;
            }
            if (i == n) {
                room(n);
                System.arraycopy(encoded, 0, bytes, length, n);
                length += n;
                return;
            }
            append(TextFormat.value(text));
        }

        private void room(int more) {
            if (bytes.length - length < more) {
                bytes = Arrays.copyOf(bytes, Math.max(bytes.length * 2, length + more));
            }
        }

        void writeTo(PrintStream out) {
            out.write(bytes, 0, length);
        }
    }

    /** Characters as a terminal shows them: code points, not UTF-16 units. */
    private static int width(String text) {
        return text.codePointCount(0, text.length());
    }
}

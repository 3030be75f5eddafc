// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import com.quarn.swinv.core.ComponentDescription;
import com.quarn.swinv.core.RegistryNotAvailableException;
import java.io.IOException;
import java.math.BigDecimal;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.attribute.FileTime;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeMap;
import picocli.CommandLine.Command;
import picocli.CommandLine.Option;

/**
 * {@code metrics [--packages] [-o FILE]}: the registry's figures in
 * Prometheus' text exposition format, for node_exporter's textfile collector.
 *
 * <p>The textfile collector reads the classic text format (version 0.0.4),
 * not OpenMetrics, and takes no timestamps: the time of the registry's last
 * change is a gauge of its own. The label of a component's instance is
 * {@code component_instance}: {@code instance} (like {@code job}) is the label
 * Prometheus gives every scraped target, which an exporter's own label of that
 * name would displace.
 */
@Command(name = "metrics", mixinStandardHelpOptions = true, versionProvider = VersionProvider.class,
        description = {"Writes the registry's metrics for Prometheus (node_exporter's textfile collector).",
            "Prometheus' text format: registered components by type, broken components, one swinv_component_info"
                + " series per registered component, the system's packages by package manager, and the time of"
                + " the registry's last change; with --packages one series per system package as well."})
final class MetricsCommand extends RegistryCommand {

    /** The package manager of a system package, as its record names it. */
    static final String PACKAGE_MANAGER_KEY = "package-manager";

    /** The managers that always have a series, so that a fleet's queries see 0 rather than nothing. */
    private static final List<String> KNOWN_MANAGERS = List.of("dpkg", "rpm");

    @Option(names = "--packages",
            description = "add one swinv_system_package_info series per system package (many series per host)")
    boolean packages;

    @Option(names = {"-o", "--output"}, paramLabel = "FILE",
            description = "write to FILE (through a temporary file in its folder, then renamed) instead of stdout")
    String output;

    @Override
    boolean readsSystemPackages() {
        return true;
    }

    @Override
    void validate() {
        if (output != null && output.isEmpty()) {
            throw usage("-o: no file given");
        }
    }

    @Override
    int run(Streams streams) throws RegistryNotAvailableException {
        Path folder = top.root != null ? Path.of(top.root) : RegistryRoot.directory();
        // Before the listings: the time is that of what they show, or older.
        Long lastChange = lastChange(folder);
        List<ComponentDescription> registered = Components.registered(null);
        List<ComponentDescription> system = Components.system(null);
        String text = text(registered, system, lastChange, packages);
        return ReplacedFile.output(output, text, "metrics", streams);
    }

    /**
     * When the registry last changed: the later modification time of its
     * database and the database's write-ahead log (where a commit lands
     * first); null when there is no database yet.
     */
    static Long lastChange(Path folder) {
        FileTime latest = null;
        for (String name : List.of(RegistryRoot.DATABASE, RegistryRoot.DATABASE + "-wal")) {
            try {
                FileTime time = Files.getLastModifiedTime(folder.resolve(name), LinkOption.NOFOLLOW_LINKS);
                if (latest == null || time.compareTo(latest) > 0) {
                    latest = time;
                }
            } catch (IOException e) {
                // Absent: a registry not yet written, or one whose log is gone.
            }
        }
        return latest == null ? null : latest.toMillis();
    }

    /** The exposition text: each metric once, with its HELP and TYPE lines, its series sorted. */
    static String text(List<ComponentDescription> registered, List<ComponentDescription> system, Long lastChange,
            boolean perPackage) {
        StringBuilder text = new StringBuilder();

        Map<String, Integer> byType = new TreeMap<>();
        // Plain loops: a lambda costs each run its bootstrap.
        for (String type : ComponentTypes.NAMES) {
            byType.put(type, 0);
        }
        int broken = 0;
        for (ComponentDescription component : registered) {
            String type = typeLabel(component);
            byType.put(type, byType.getOrDefault(type, 0) + 1);
            if (component.getData().containsKey(TextFormat.BROKEN_KEY)) {
                broken++;
            }
        }
        header(text, "swinv_components", "Registered components by type.");
        for (Map.Entry<String, Integer> type : byType.entrySet()) {
            series(text, "swinv_components", type.getValue(), "type", type.getKey());
        }
        header(text, "swinv_broken_components",
                "Registered components that miss their parent or a required component (swinv list --broken).");
        series(text, "swinv_broken_components", broken);

        header(text, "swinv_component_info", "A registered component, value 1.");
        for (ComponentDescription component : registered) {
            series(text, "swinv_component_info", 1, "id", component.getID(), "component_instance",
                    Integer.toString(component.getInstance()), "version", nonNull(component.getVersion()), "type",
                    typeLabel(component));
        }

        Map<String, Integer> byManager = new TreeMap<>();
        for (String manager : KNOWN_MANAGERS) {
            byManager.put(manager, 0);
        }
        for (ComponentDescription component : system) {
            String manager = manager(component);
            byManager.put(manager, byManager.getOrDefault(manager, 0) + 1);
        }
        header(text, "swinv_system_packages", "Installed packages of the system's package databases, by manager.");
        for (Map.Entry<String, Integer> manager : byManager.entrySet()) {
            series(text, "swinv_system_packages", manager.getValue(), "package_manager", manager.getKey());
        }

        if (perPackage) {
            header(text, "swinv_system_package_info", "An installed system package, value 1.");
            // Two records of one name, version, architecture and manager
            // would be one label set twice, which fails the whole scrape.
            Set<String> lines = new LinkedHashSet<>();
            for (ComponentDescription component : system) {
                StringBuilder line = new StringBuilder();
                series(line, "swinv_system_package_info", 1, "package_manager", manager(component), "name",
                        component.getID(), "version", nonNull(component.getVersion()), "arch",
                        nonNull(architecture(component)));
                lines.add(line.toString());
            }
            for (String line : lines) {
                text.append(line);
            }
        }

        if (lastChange != null) {
            header(text, "swinv_registry_last_change_timestamp_seconds",
                    "When the registry last changed, in seconds since 1970.");
            // Milliseconds as seconds with three decimals, never in exponent form.
            text.append("swinv_registry_last_change_timestamp_seconds ")
                    .append(BigDecimal.valueOf(lastChange, 3).toPlainString()).append('\n');
        }
        return text.toString();
    }

    private static String typeLabel(ComponentDescription component) {
        return component.getComponentType() == null ? "none" : component.getComponentType().getComponentType();
    }

    /** The record's package manager; the dpkg reader's records before it named one are dpkg's. */
    static String manager(ComponentDescription component) {
        Map<String, String> data = component.getData();
        String manager = data.get(PACKAGE_MANAGER_KEY);
        if (manager != null) {
            return manager;
        }
        return data.containsKey("dpkg.architecture") ? "dpkg" : "unknown";
    }

    private static String architecture(ComponentDescription component) {
        Map<String, String> data = component.getData();
        return data.containsKey("rpm.arch") ? data.get("rpm.arch") : data.get("dpkg.architecture");
    }

    private static String nonNull(String value) {
        return value == null ? "" : value;
    }

    private static void header(StringBuilder text, String name, String help) {
        text.append("# HELP ").append(name).append(' ').append(help).append('\n');
        text.append("# TYPE ").append(name).append(" gauge\n");
    }

    /** One series: the name, the labels given as name-value pairs, the value. */
    private static void series(StringBuilder text, String name, long value, String... labels) {
        text.append(name);
        if (labels.length > 0) {
            text.append('{');
            for (int i = 0; i < labels.length; i += 2) {
                text.append(i == 0 ? "" : ",").append(labels[i]).append("=\"");
                escapeLabelValue(text, labels[i + 1]);
                text.append('"');
            }
            text.append('}');
        }
        text.append(' ').append(value).append('\n');
    }

    /** A label value as the text format quotes it: backslash, double quote and line feed escaped. */
    static void escapeLabelValue(StringBuilder text, String value) {
        for (int i = 0; i < value.length(); i++) {
            char c = value.charAt(i);
            switch (c) {
            case '\\' -> text.append("\\\\");
            case '"' -> text.append("\\\"");
            case '\n' -> text.append("\\n");
            default -> text.append(c);
            }
        }
    }
}

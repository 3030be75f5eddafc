// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import com.quarn.swinv.core.ComponentDescription;
import com.quarn.swinv.core.ComponentReference;
import com.quarn.swinv.core.RegistryNotAvailableException;
import java.io.PrintStream;
import java.util.Map;
import java.util.TreeMap;
import picocli.CommandLine.Command;
import picocli.CommandLine.Mixin;
import picocli.CommandLine.Option;

/**
 * {@code show ID [--instance N] [--version V] [--system] [--json]}: every
 * field of one component, one {@code key: value} line each, or its JSON
 * object.
 */
@Command(name = "show",
        description = {"Shows every field of one component.",
            "One \"key: value\" line per field, or a JSON object with --json. Without --instance any instance"
                + " matches; the most recently registered match wins."})
final class ShowCommand extends IdentityCommand {

    @Mixin
    final SystemOption system = systemOption();

    @Option(names = "--json", description = "the component as one JSON object (see README)")
    boolean json;

    @Override
    int run(Streams streams) throws RegistryNotAvailableException {
        ComponentDescription component;
        if (system.given) {
            component = Components.system(null).stream().filter(identity::matchesPackage).findFirst().orElse(null);
            if (component == null) {
                streams.complain("not found: system package " + identity.describe());
                return Swinv.EXIT_FAILED;
            }
        } else {
            component = identity.find(streams);
            if (component == null) {
                return Swinv.EXIT_FAILED;
            }
        }
        if (json) {
            ComponentDescription marked = system.given ? component : Components.withBrokenMark(component);
            streams.out().println(ComponentJson.write(marked));
        } else {
            print(streams.out(), component);
        }
        return Swinv.EXIT_OK;
    }

    /**
     * Prints the fields in a fixed order. Single fields always appear, with
     * {@code -} when unset; list fields give one line per element, none when
     * empty. Data is sorted by key.
     */
    static void print(PrintStream out, ComponentDescription component) {
        field(out, "id", TextFormat.value(component.getID()));
        field(out, "instance", Integer.toString(component.getInstance()));
        field(out, "version", TextFormat.value(component.getVersion()));
        field(out, "unique-name", TextFormat.value(component.getUniqueName()));
        field(out, "type", TextFormat.typeName(component));
        field(out, "location", TextFormat.value(component.getLocation()));
        field(out, "uninstaller", TextFormat.value(component.getUninstaller()));
        field(out, "vendor", TextFormat.value(component.getVendor()));
        String arch = Components.architecture(component);
        if (arch != null) {
            field(out, "arch", TextFormat.value(arch));
        }
        for (String language : component.getDisplayLanguages()) {
            field(out, "display-name",
                    TextFormat.value(language) + "=" + TextFormat.value(component.getDisplayName(language)));
        }
        field(out, "parent", TextFormat.reference(component.getParent()));
        for (ComponentReference child : component.getChildren()) {
            field(out, "child", TextFormat.reference(child));
        }
        for (ComponentReference required : component.getRequiredComponents()) {
            field(out, "required", TextFormat.reference(required));
        }
        for (ComponentReference dependent : component.getDependentComponents()) {
            field(out, "dependent", TextFormat.reference(dependent));
        }
        for (String version : component.getCompatibleVersions()) {
            field(out, "compatible-version", TextFormat.value(version));
        }
        for (Map.Entry<String, String> pair : new TreeMap<>(component.getData()).entrySet()) {
            field(out, "data", TextFormat.value(pair.getKey()) + "=" + TextFormat.value(pair.getValue()));
        }
    }

    private static void field(PrintStream out, String key, String value) {
        out.println(key + ": " + value);
    }
}

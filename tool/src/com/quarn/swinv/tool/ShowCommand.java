// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import com.quarn.swinv.core.BrindleRegistry;
import com.quarn.swinv.core.ComponentDescription;
import com.quarn.swinv.core.ComponentReference;
import com.quarn.swinv.core.RegistryNotAvailableException;
import java.io.PrintStream;
import java.util.LinkedHashMap;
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
                + " matches; the most recently registered match wins. For a user who has two registries, the"
                + " match of each, under a \"registry: NAME\" line."})
final class ShowCommand extends IdentityCommand {

    @Mixin
    final SystemOption system = systemOption();

    @Option(names = "--json", description = "the component as one JSON object (see README)")
    boolean json;

    @Override
    boolean readsEveryRegistry() {
        return !readsSystemPackages();
    }

    /**
     * The component the options name in each registry of the user: each
     * under a {@code registry: NAME} line, blocks a blank line apart; with
     * --json an object of each registry's name to the component or null.
     */
    @Override
    int runEvery(Streams streams) throws RegistryNotAvailableException {
        Map<String, ComponentDescription> found = new LinkedHashMap<>();
        for (String name : Registries.NAMES) {
            found.put(name, null);
        }
        int status = Swinv.EXIT_OK;
        boolean any = false;
        for (String name : Registries.READ_ORDER) {
            int opened = openRegistry(name, streams);
            if (opened != Swinv.EXIT_OK) {
                status = opened == ABSENT ? status : opened;
                continue;
            }
            ComponentDescription component = BrindleRegistry.getComponent(identity.query());
            if (component == null) {
                Outcome.requireReadable("the lookup of " + identity.describe());
                continue;
            }
            found.put(name, json ? Components.withBrokenMark(component) : component);
            any = true;
        }
        if (!any) {
            streams.complain("not found: " + identity.describe());
            return status != Swinv.EXIT_OK ? status : Swinv.EXIT_FAILED;
        }
        if (json) {
            Map<String, ComponentJson> objects = new LinkedHashMap<>();
            for (Map.Entry<String, ComponentDescription> registry : found.entrySet()) {
                objects.put(registry.getKey(), registry.getValue() == null ? null : ComponentJson.of(registry.getValue()));
            }
            ComponentJson.print(streams.out(), objects);
            return status;
        }
        boolean first = true;
        for (Map.Entry<String, ComponentDescription> registry : found.entrySet()) {
            if (registry.getValue() == null) {
                continue;
            }
            if (!first) {
                streams.out().println();
            }
            first = false;
            field(streams.out(), "registry", registry.getKey());
            print(streams.out(), registry.getValue());
        }
        return status;
    }

    @Override
    int run(Streams streams) throws RegistryNotAvailableException {
        ComponentDescription component;
        if (system.given) {
            component = null;
            // A loop, not a stream: the first lambda of a run spins java.lang.invoke's classes, milliseconds of it.
            for (ComponentDescription candidate : Components.system(null)) {
                if (identity.matchesPackage(candidate)) {
                    component = candidate;
                    break;
                }
            }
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
            ComponentJson.print(streams.out(), ComponentJson.of(marked));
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

// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import com.google.gson.JsonArray;
import com.google.gson.JsonObject;
import com.quarn.swinv.core.ComponentDescription;
import com.quarn.swinv.core.ComponentReference;
import com.quarn.swinv.core.RegistryNotAvailableException;
import java.io.IOException;
import java.net.InetAddress;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;
import java.time.Instant;
import java.time.temporal.ChronoUnit;
import java.util.ArrayList;
import java.util.Collections;
import java.util.HashSet;
import java.util.IdentityHashMap;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeMap;
import java.util.UUID;
import picocli.CommandLine.Command;
import picocli.CommandLine.Option;

/**
 * {@code export [--system] [-o FILE]}: a CycloneDX 1.6 JSON bill of materials
 * of what the machine has installed.
 *
 * <p>Each registered component is a BOM component whose {@code bom-ref} is
 * {@code swinv:ID/INSTANCE}; one whose parent is registered nests in its
 * parent's {@code components}. Each dpkg package (with {@code --system}) has
 * its package URL as {@code bom-ref} and {@code purl}. Required components
 * become the BOM's {@code dependencies}; a reference that names nothing
 * listed stays a property of the dependent ({@code swinv:unresolved-required}).
 */
@Command(name = "export", mixinStandardHelpOptions = true, versionProvider = VersionProvider.class,
        description = {"Writes a CycloneDX 1.6 bill of materials of the machine.",
            "A CycloneDX 1.6 JSON bill of materials of the registered components (and with --system the dpkg"
                + " packages), with their nesting and dependencies."})
final class ExportCommand extends RegistryCommand {

    static final String PROPERTY_PREFIX = "swinv:";

    @Option(names = "--system", description = "add the packages of the system's package database (dpkg)")
    boolean system;

    @Option(names = {"-o", "--output"}, paramLabel = "FILE", description = "write to FILE instead of stdout")
    String output;

    @Option(names = "--progress", description = "show progress on stderr even when it is not a terminal")
    boolean progress;

    @Override
    boolean readsSystemPackages() {
        return system;
    }

    @Override
    void validate() {
        if (output != null && output.isEmpty()) {
            throw usage("-o: no file given");
        }
    }

    @Override
    int run(Streams streams) throws RegistryNotAvailableException {
        ProgressPrinter printer = ProgressPrinter.wanted(streams, progress);
        List<ComponentDescription> registered = Components.registered(system ? null : printer);
        List<ComponentDescription> packages = system ? Components.system(printer) : List.of();
        ProgressPrinter.finish(printer);
        String text = ComponentJson.toJson(bom(registered, packages, Instant.now())) + "\n";
        if (output == null) {
            streams.out().print(text);
            return Swinv.EXIT_OK;
        }
        // Written beside the target and renamed, so that a reader never sees half a BOM.
        Path target = Path.of(output).toAbsolutePath();
        Path folder = target.getParent();
        if (folder == null) {
            streams.complain("export: cannot write " + TextFormat.value(output) + ": not a file");
            return Swinv.EXIT_FAILED;
        }
        // The rename replaces what is there: only a file of the user's own
        // kind, never a link, a FIFO or a device put in its place.
        if (Files.exists(target, LinkOption.NOFOLLOW_LINKS)
                && !Files.isRegularFile(target, LinkOption.NOFOLLOW_LINKS)) {
            streams.complain("export: cannot write " + TextFormat.value(output) + ": not a regular file");
            return Swinv.EXIT_FAILED;
        }
        // CREATE_NEW never follows a planted link, and the file gets the
        // umask's mode as any file the user writes would, or the mode of the
        // user's own file it replaces: another user's mode (a 0666 file
        // planted in a sticky /tmp, say) would open the BOM to that user.
        Path partial = folder.resolve(".swinv-export-" + UUID.randomUUID() + ".tmp");
        try {
            try {
                Files.writeString(partial, text, StandardCharsets.UTF_8, StandardOpenOption.CREATE_NEW,
                        StandardOpenOption.WRITE);
                if (Files.isRegularFile(target, LinkOption.NOFOLLOW_LINKS)) {
                    // The new file is the caller's: its owner is the caller's user.
                    Object caller = Files.getAttribute(partial, "unix:uid", LinkOption.NOFOLLOW_LINKS);
                    Object owner = Files.getAttribute(target, "unix:uid", LinkOption.NOFOLLOW_LINKS);
                    if (owner.equals(caller)) {
                        Files.setPosixFilePermissions(partial,
                                Files.getPosixFilePermissions(target, LinkOption.NOFOLLOW_LINKS));
                    } else if (caller.equals(0)) {
                        // Root may replace any file: never one that another user put in its way.
                        streams.complain("export: cannot write " + TextFormat.value(output)
                                + ": the file belongs to another user");
                        return Swinv.EXIT_FAILED;
                    }
                }
                Files.move(partial, target, StandardCopyOption.REPLACE_EXISTING, StandardCopyOption.ATOMIC_MOVE);
            } finally {
                Files.deleteIfExists(partial);
            }
        } catch (IOException e) {
            streams.complain("export: cannot write " + TextFormat.value(output) + ": " + IoReason.of(e));
            return Swinv.EXIT_FAILED;
        }
        return Swinv.EXIT_OK;
    }

    static JsonObject bom(List<ComponentDescription> registered, List<ComponentDescription> packages, Instant now) {
        Map<ComponentDescription, String> refs = new IdentityHashMap<>();
        Map<ComponentDescription, JsonObject> objects = new IdentityHashMap<>();
        for (ComponentDescription component : registered) {
            String ref = "swinv:" + component.getID() + "/" + component.getInstance();
            refs.put(component, ref);
            objects.put(component, component(component, ref, null));
        }
        for (ComponentDescription component : packages) {
            String purl = purl(component);
            refs.put(component, purl);
            objects.put(component, component(component, purl, purl));
        }
        Components.Index registeredIndex = new Components.Index(registered);

        // Nesting: a registered component inside its registered parent,
        // unless that would close a loop of parents.
        JsonArray top = new JsonArray();
        for (ComponentDescription component : registered) {
            ComponentDescription parent = nestingParent(component, registeredIndex);
            if (parent == null) {
                top.add(objects.get(component));
            } else {
                JsonObject parentObject = objects.get(parent);
                if (!parentObject.has("components")) {
                    parentObject.add("components", new JsonArray());
                }
                parentObject.getAsJsonArray("components").add(objects.get(component));
            }
        }
        for (ComponentDescription component : packages) {
            top.add(objects.get(component));
        }

        JsonArray dependencies = new JsonArray();
        dependencies(registered, registeredIndex, refs, objects, dependencies);
        dependencies(packages, new Components.Index(packages), refs, objects, dependencies);

        JsonObject bom = new JsonObject();
        bom.addProperty("bomFormat", "CycloneDX");
        bom.addProperty("specVersion", "1.6");
        bom.addProperty("serialNumber", "urn:uuid:" + UUID.randomUUID());
        bom.addProperty("version", 1);
        bom.add("metadata", metadata(now));
        bom.add("components", top);
        bom.add("dependencies", dependencies);
        return bom;
    }

    private static JsonObject metadata(Instant now) {
        JsonObject tool = new JsonObject();
        tool.addProperty("type", "application");
        tool.addProperty("name", "swinv");
        tool.addProperty("version", BuildInfo.VERSION);
        JsonArray toolComponents = new JsonArray();
        toolComponents.add(tool);
        JsonObject tools = new JsonObject();
        tools.add("components", toolComponents);
        JsonObject host = new JsonObject();
        host.addProperty("type", "device");
        host.addProperty("bom-ref", "swinv:host");
        host.addProperty("name", hostName());
        JsonObject metadata = new JsonObject();
        metadata.addProperty("timestamp", now.truncatedTo(ChronoUnit.SECONDS).toString());
        metadata.add("tools", tools);
        metadata.add("component", host);
        return metadata;
    }

    private static String hostName() {
        try {
            String name = Files.readString(Path.of("/proc/sys/kernel/hostname"), StandardCharsets.UTF_8).strip();
            if (!name.isEmpty()) {
                return name;
            }
        } catch (IOException e) {
            // Not Linux: ask the resolver instead.
        }
        try {
            return InetAddress.getLocalHost().getHostName();
        } catch (IOException e) {
            return "localhost";
        }
    }

    private static JsonObject component(ComponentDescription component, String ref, String purl) {
        JsonObject object = new JsonObject();
        object.addProperty("type", purl == null && "product".equals(TextFormat.typeName(component))
                ? "application" : "library");
        object.addProperty("bom-ref", ref);
        object.addProperty("name", component.getID());
        if (component.getVersion() != null) {
            object.addProperty("version", component.getVersion());
        }
        if (component.getVendor() != null) {
            JsonObject supplier = new JsonObject();
            supplier.addProperty("name", component.getVendor());
            object.add("supplier", supplier);
        }
        String description = component.getDisplayName(TextFormat.DEFAULT_LANGUAGE);
        if (description != null) {
            object.addProperty("description", description);
        }
        if (purl != null) {
            object.addProperty("purl", purl);
        }
        JsonArray properties = new JsonArray();
        property(properties, "instance", Integer.toString(component.getInstance()));
        property(properties, "type", component.getComponentType() == null ? null
                : component.getComponentType().getComponentType());
        property(properties, "uniqueName", component.getUniqueName());
        property(properties, "location", component.getLocation());
        property(properties, "uninstaller", component.getUninstaller());
        for (Map.Entry<String, String> pair : new TreeMap<>(component.getData()).entrySet()) {
            property(properties, "data:" + pair.getKey(), pair.getValue());
        }
        object.add("properties", properties);
        return object;
    }

    private static void property(JsonArray properties, String name, String value) {
        if (value != null) {
            JsonObject property = new JsonObject();
            property.addProperty("name", PROPERTY_PREFIX + name);
            property.addProperty("value", value);
            properties.add(property);
        }
    }

    /** The registered parent to nest a component in, or null to keep it at the top. */
    private static ComponentDescription nestingParent(ComponentDescription component,
            Components.Index registered) {
        Set<ComponentDescription> seen = Collections.newSetFromMap(new IdentityHashMap<>());
        seen.add(component);
        ComponentDescription first = null;
        ComponentDescription current = component;
        while (current.getParent() != null) {
            ComponentDescription parent = registered.resolve(current.getParent()).orElse(null);
            if (parent == null) {
                break;
            }
            if (!seen.add(parent)) {
                return null;
            }
            if (first == null) {
                first = parent;
            }
            current = parent;
        }
        return first;
    }

    private static void dependencies(List<ComponentDescription> dependents, Components.Index candidates,
            Map<ComponentDescription, String> refs, Map<ComponentDescription, JsonObject> objects,
            JsonArray dependencies) {
        for (ComponentDescription component : dependents) {
            Set<String> dependsOn = new LinkedHashSet<>();
            Set<String> unresolved = new HashSet<>();
            for (ComponentReference required : component.getRequiredComponents()) {
                ComponentDescription found = candidates.resolve(required).orElse(null);
                if (found != null) {
                    dependsOn.add(refs.get(found));
                } else if (unresolved.add(TextFormat.reference(required))) {
                    property(objects.get(component).getAsJsonArray("properties"), "unresolved-required",
                            TextFormat.reference(required));
                }
            }
            JsonObject dependency = new JsonObject();
            dependency.addProperty("ref", refs.get(component));
            JsonArray on = new JsonArray();
            new ArrayList<>(dependsOn).forEach(on::add);
            dependency.add("dependsOn", on);
            dependencies.add(dependency);
        }
    }

    /** {@code pkg:deb/debian/NAME@VERSION?arch=ARCH}, each part percent-encoded as package URLs want. */
    static String purl(ComponentDescription component) {
        StringBuilder purl = new StringBuilder("pkg:deb/debian/").append(encode(component.getID()));
        if (component.getVersion() != null) {
            purl.append('@').append(encode(component.getVersion()));
        }
        String architecture = component.getData().get("dpkg.architecture");
        if (architecture != null) {
            purl.append("?arch=").append(encode(architecture));
        }
        return purl.toString();
    }

    private static String encode(String text) {
        StringBuilder encoded = new StringBuilder();
        for (byte b : text.getBytes(StandardCharsets.UTF_8)) {
            char c = (char) (b & 0xff);
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'
                    || c == '_' || c == '~') {
                encoded.append(c);
            } else {
                encoded.append('%').append(String.format("%02X", b & 0xff));
            }
        }
        return encoded.toString();
    }
}

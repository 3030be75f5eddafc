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
import java.nio.file.Path;
import java.time.Instant;
import java.util.ArrayList;
import java.util.Collections;
import java.util.HashSet;
import java.util.IdentityHashMap;
import java.util.LinkedHashMap;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Set;
import java.util.TreeMap;
import picocli.CommandLine.Command;
import picocli.CommandLine.Mixin;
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
                + " packages), with their nesting and dependencies; for a user who has two registries, both, each"
                + " component with its registry."})
final class ExportCommand extends RegistryCommand {

    static final String PROPERTY_PREFIX = "swinv:";

    /** The data key of a registered component's licence: an SPDX expression or a licence's name. */
    static final String LICENSE_KEY = "license";

    /** The data key that says which package manager a system package comes from. */
    static final String PACKAGE_MANAGER_KEY = "package-manager";

    /** Data keys of the registry library's own, not exported. */
    static final String INTERNAL_PREFIX = "instdb.";

    @Mixin
    final SystemOption system = systemOption();

    @Option(names = {"-o", "--output"}, paramLabel = "FILE", description = "write to FILE instead of stdout")
    String output;

    @Option(names = "--progress", description = "show progress on stderr even when it is not a terminal")
    boolean progress;

    @Override
    void validate() {
        if (output != null && output.isEmpty()) {
            throw usage("-o: no file given");
        }
    }

    @Override
    boolean readsEveryRegistry() {
        return true;
    }

    /**
     * Both registries of the user in one BOM, each component with its
     * registry as a property and in its bom-ref; parents and required
     * components are found in the registry that holds the component. A
     * registry that cannot be read leaves nothing written: a BOM without it
     * would pass for the machine's whole inventory.
     */
    @Override
    int runEvery(Streams streams) throws RegistryNotAvailableException {
        Listings listings = readEvery(streams);
        if (listings.status != Swinv.EXIT_OK) {
            return listings.status;
        }
        ProgressPrinter printer = readsSystemPackages() ? ProgressPrinter.wanted(streams, progress) : null;
        List<ComponentDescription> packages = readsSystemPackages() ? Components.system(printer) : List.of();
        ProgressPrinter.finish(printer);
        return write(streams, bom(listings.byRegistry, packages, Instant.now(), OsRelease.read(), Licenses.docDir()));
    }

    @Override
    int run(Streams streams) throws RegistryNotAvailableException {
        ProgressPrinter printer = ProgressPrinter.wanted(streams, progress);
        List<ComponentDescription> registered = Components.registered(system.given ? null : printer);
        List<ComponentDescription> packages = system.given ? Components.system(printer) : List.of();
        ProgressPrinter.finish(printer);
        return write(streams, bom(registered, packages, Instant.now()));
    }

    /** Writes the BOM to stdout or to the -o file. */
    private int write(Streams streams, JsonObject bom) {
        // A file is written beside the target and renamed, so that a reader never sees half a BOM.
        return ReplacedFile.output(output, ComponentJson.toJson(bom) + "\n", "export", streams);
    }

    /** The bom-refs of the machine and of its operating system. */
    static final String HOST_REF = "swinv:host";
    static final String OS_REF = "swinv:os";

    static JsonObject bom(List<ComponentDescription> registered, List<ComponentDescription> packages, Instant now) {
        return bom(registered, packages, now, OsRelease.read(), Licenses.docDir());
    }

    static JsonObject bom(List<ComponentDescription> registered, List<ComponentDescription> packages, Instant now,
            OsRelease os, Path docDir) {
        Map<String, List<ComponentDescription>> one = new LinkedHashMap<>();
        one.put(null, registered);
        return bom(one, packages, now, os, docDir);
    }

    /**
     * @param byRegistry each registry's components by the registry's name;
     *                   null for the one root of a plain run, whose
     *                   components carry no registry
     */
    static JsonObject bom(Map<String, List<ComponentDescription>> byRegistry, List<ComponentDescription> packages,
            Instant now, OsRelease os, Path docDir) {
        Map<ComponentDescription, String> refs = new IdentityHashMap<>();
        Map<ComponentDescription, JsonObject> objects = new IdentityHashMap<>();
        List<ComponentDescription> registered = new ArrayList<>();
        Map<ComponentDescription, Components.Index> registryOf = new IdentityHashMap<>();
        for (Map.Entry<String, List<ComponentDescription>> registry : byRegistry.entrySet()) {
            String name = registry.getKey();
            Components.Index index = new Components.Index(registry.getValue());
            for (ComponentDescription component : registry.getValue()) {
                // The registry in the reference keeps the same identity in both registries apart.
                String ref = "swinv:" + (name == null ? "" : name + "/") + component.getID() + "/"
                        + component.getInstance();
                refs.put(component, ref);
                JsonObject object = component(component, ref, null,
                        Licenses.ofValue(component.getData().get(LICENSE_KEY)));
                if (name != null) {
                    property(object.getAsJsonArray("properties"), "registry", name);
                }
                objects.put(component, object);
                registered.add(component);
                registryOf.put(component, index);
            }
        }
        String[] debian = new String[packages.size()];
        for (int i = 0; i < debian.length; i++) {
            ComponentDescription component = packages.get(i);
            debian[i] = "rpm".equals(component.getData().get(PACKAGE_MANAGER_KEY)) ? null : component.getID();
        }
        JsonArray[] packageLicenses = Licenses.ofDebianPackages(docDir, debian);
        for (int i = 0; i < debian.length; i++) {
            ComponentDescription component = packages.get(i);
            String purl = purl(component, os);
            refs.put(component, purl);
            objects.put(component, component(component, purl, purl, packageLicenses[i]));
        }
        Components.Index packageIndex = new Components.Index(packages);

        // Nesting: a registered component inside its registered parent,
        // unless that would close a loop of parents.
        JsonArray top = new JsonArray();
        List<String> topRefs = new ArrayList<>();
        if (os != null) {
            top.add(operatingSystem(os));
            topRefs.add(OS_REF);
        }
        for (ComponentDescription component : registered) {
            ComponentDescription parent = nestingParent(component, registryOf.get(component));
            if (parent == null) {
                top.add(objects.get(component));
                topRefs.add(refs.get(component));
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
        // The machine is the graph's root: its operating system and its top-level components;
        // the system's packages hang from the operating system.
        dependencies.add(dependency(HOST_REF, topRefs));
        if (os != null) {
            List<String> osPackages = new ArrayList<>();
            packages.forEach(component -> osPackages.add(refs.get(component)));
            dependencies.add(dependency(OS_REF, osPackages));
        }
        // A registered component may require a system package; packages require packages.
        for (ComponentDescription component : registered) {
            dependencies(List.of(component), List.of(registryOf.get(component), packageIndex), refs, objects,
                    dependencies);
        }
        dependencies(packages, List.of(packageIndex), refs, objects, dependencies);

        JsonObject bom = new JsonObject();
        bom.addProperty("bomFormat", "CycloneDX");
        bom.addProperty("specVersion", "1.6");
        bom.addProperty("serialNumber", "urn:uuid:" + RandomIds.uuid());
        bom.addProperty("version", 1);
        bom.add("metadata", metadata(now));
        bom.add("components", top);
        bom.add("dependencies", dependencies);
        return bom;
    }

    private static JsonObject dependency(String ref, List<String> dependsOn) {
        JsonObject dependency = new JsonObject();
        dependency.addProperty("ref", ref);
        JsonArray on = new JsonArray();
        dependsOn.forEach(on::add);
        dependency.add("dependsOn", on);
        return dependency;
    }

    /** The one operating-system component: its ID and version, no purl (some consumers refuse one). */
    private static JsonObject operatingSystem(OsRelease os) {
        JsonObject object = new JsonObject();
        object.addProperty("type", "operating-system");
        object.addProperty("bom-ref", OS_REF);
        object.addProperty("name", os.id());
        if (os.versionId() != null && !os.versionId().isEmpty()) {
            object.addProperty("version", os.versionId());
        }
        return object;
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
        host.addProperty("bom-ref", HOST_REF);
        host.addProperty("name", hostName());
        // An inventory of what runs, not of a build.
        JsonObject operations = new JsonObject();
        operations.addProperty("phase", "operations");
        JsonArray lifecycles = new JsonArray();
        lifecycles.add(operations);
        JsonObject metadata = new JsonObject();
        metadata.addProperty("timestamp", timestamp(now));
        metadata.add("lifecycles", lifecycles);
        metadata.add("tools", tools);
        metadata.add("component", host);
        return metadata;
    }

    /**
     * The time to the second as {@link Instant#toString()} writes it
     * ({@code 2026-12-25T23:30:00Z}), by hand: java.time's formatter takes
     * longer to set up than the rest of a small export.
     */
    static String timestamp(Instant now) {
        long seconds = now.getEpochSecond();
        long days = Math.floorDiv(seconds, 86400);
        int second = Math.floorMod(seconds, 86400);
        // Days to a civil date (proleptic Gregorian), counted from 0000-03-01 in 400-year eras.
        long z = days + 719468;
        long era = Math.floorDiv(z, 146097);
        long dayOfEra = z - era * 146097;
        long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
        long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
        long monthFromMarch = (5 * dayOfYear + 2) / 153;
        int day = (int) (dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
        int month = (int) (monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
        long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
        if (year < 0 || year > 9999) {
            // Signed and wider years: the JDK's own form.
            return Instant.ofEpochSecond(seconds).toString();
        }
        StringBuilder text = new StringBuilder(20);
        digits(text, (int) year, 4).append('-');
        digits(text, month, 2).append('-');
        digits(text, day, 2).append('T');
        digits(text, second / 3600, 2).append(':');
        digits(text, second / 60 % 60, 2).append(':');
        return digits(text, second % 60, 2).append('Z').toString();
    }

    private static StringBuilder digits(StringBuilder text, int value, int width) {
        for (int unit = width == 4 ? 1000 : 10; unit > 0; unit /= 10) {
            text.append((char) ('0' + value / unit % 10));
        }
        return text;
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

    private static JsonObject component(ComponentDescription component, String ref, String purl,
            JsonArray licenses) {
        JsonObject object = new JsonObject();
        object.addProperty("type", purl == null && "product".equals(TextFormat.typeName(component))
                ? "application" : "library");
        object.addProperty("bom-ref", ref);
        object.addProperty("name", component.getID());
        if (component.getVersion() != null) {
            object.addProperty("version", component.getVersion());
        }
        if (component.getVendor() != null) {
            object.add("supplier", supplier(component.getVendor()));
        }
        String description = component.getDisplayName(TextFormat.DEFAULT_LANGUAGE);
        if (description != null) {
            object.addProperty("description", description);
        }
        if (licenses != null) {
            object.add("licenses", licenses);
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
        property(properties, "broken", component.getData().get(TextFormat.BROKEN_KEY));
        for (Map.Entry<String, String> pair : new TreeMap<>(component.getData()).entrySet()) {
            // The registry library's own keys are its bookkeeping, the licence has its field.
            if (!pair.getKey().startsWith(INTERNAL_PREFIX) && !(licenses != null && pair.getKey().equals(LICENSE_KEY))) {
                property(properties, "data:" + pair.getKey(), pair.getValue());
            }
        }
        object.add("properties", properties);
        return object;
    }

    /** {@code Name <mail>}, as Debian's Maintainer field has it, split into the name and a contact. */
    static JsonObject supplier(String vendor) {
        JsonObject supplier = new JsonObject();
        String text = vendor.strip();
        int open = text.lastIndexOf('<');
        if (text.endsWith(">") && open >= 0 && text.indexOf('>') == text.length() - 1 && open < text.length() - 2
                && text.indexOf('@', open) > open) {
            String name = text.substring(0, open).strip();
            JsonObject contact = new JsonObject();
            contact.addProperty("email", text.substring(open + 1, text.length() - 1).strip());
            JsonArray contacts = new JsonArray();
            contacts.add(contact);
            if (!name.isEmpty()) {
                supplier.addProperty("name", name);
            }
            supplier.add("contact", contacts);
        } else {
            supplier.addProperty("name", vendor);
        }
        return supplier;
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

    private static void dependencies(List<ComponentDescription> dependents, List<Components.Index> candidates,
            Map<ComponentDescription, String> refs, Map<ComponentDescription, JsonObject> objects,
            JsonArray dependencies) {
        for (ComponentDescription component : dependents) {
            Set<String> dependsOn = new LinkedHashSet<>();
            Set<String> unresolved = new HashSet<>();
            for (ComponentReference required : component.getRequiredComponents()) {
                ComponentDescription found = null;
                for (Components.Index index : candidates) {
                    found = index.resolve(required).orElse(null);
                    if (found != null) {
                        break;
                    }
                }
                if (found != null) {
                    dependsOn.add(refs.get(found));
                } else if (unresolved.add(TextFormat.reference(required))) {
                    property(objects.get(component).getAsJsonArray("properties"), "unresolved-required",
                            TextFormat.reference(required));
                }
            }
            dependencies.add(dependency(refs.get(component), new ArrayList<>(dependsOn)));
        }
    }

    /**
     * The package URL of a system package. dpkg:
     * {@code pkg:deb/ID/NAME@VERSION?arch=ARCH&distro=ID-VERSION_ID&upstream=SOURCE[@VERSION]};
     * rpm: {@code pkg:rpm/ID/NAME@VERSION-RELEASE?arch=ARCH&distro=...&epoch=E&upstream=SOURCE.rpm}.
     * ID and VERSION_ID are os-release's; the qualifiers are sorted by name,
     * as package URLs want, each part percent-encoded.
     */
    static String purl(ComponentDescription component, OsRelease os) {
        Map<String, String> data = component.getData();
        boolean rpm = "rpm".equals(data.get(PACKAGE_MANAGER_KEY));
        StringBuilder purl = new StringBuilder(rpm ? "pkg:rpm/" : "pkg:deb/");
        if (os != null) {
            purl.append(encode(os.id().toLowerCase(Locale.ROOT))).append('/');
        } else if (!rpm) {
            purl.append("debian/");
        }
        purl.append(encode(component.getID()));
        String version = component.getVersion();
        if (rpm && data.get("rpm.version") != null) {
            version = data.get("rpm.version") + (data.get("rpm.release") == null ? "" : "-" + data.get("rpm.release"));
        }
        if (version != null) {
            purl.append('@').append(encode(version));
        }
        Map<String, String> qualifiers = new TreeMap<>();
        qualifiers.put("arch", data.get(rpm ? "rpm.arch" : "dpkg.architecture"));
        qualifiers.put("distro", os == null ? null : os.distro());
        if (rpm) {
            qualifiers.put("epoch", data.get("rpm.epoch"));
            qualifiers.put("upstream", data.get("rpm.sourcerpm"));
        } else {
            qualifiers.put("upstream", debianUpstream(component));
        }
        char separator = '?';
        for (Map.Entry<String, String> qualifier : qualifiers.entrySet()) {
            if (qualifier.getValue() != null && !qualifier.getValue().isEmpty()) {
                purl.append(separator).append(qualifier.getKey()).append('=').append(encode(qualifier.getValue()));
                separator = '&';
            }
        }
        return purl.toString();
    }

    /** The source package when it is not the package itself: its name, with its version when that differs. */
    private static String debianUpstream(ComponentDescription component) {
        String source = component.getData().get("dpkg.source");
        String sourceVersion = component.getData().get("dpkg.source-version");
        if (source == null || source.isEmpty()) {
            return null;
        }
        boolean otherVersion = sourceVersion != null && !sourceVersion.isEmpty()
                && !sourceVersion.equals(component.getVersion());
        if (otherVersion) {
            return source + "@" + sourceVersion;
        }
        return source.equals(component.getID()) ? null : source;
    }

    private static final String HEX_DIGITS = "0123456789ABCDEF";

    private static String encode(String text) {
        StringBuilder encoded = new StringBuilder();
        for (byte b : text.getBytes(StandardCharsets.UTF_8)) {
            char c = (char) (b & 0xff);
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'
                    || c == '_' || c == '~') {
                encoded.append(c);
            } else {
                // By hand: String.format parses its pattern on every call, thousands of times in a system's export.
                encoded.append('%').append(HEX_DIGITS.charAt((b >> 4) & 0xf)).append(HEX_DIGITS.charAt(b & 0xf));
            }
        }
        return encoded.toString();
    }
}

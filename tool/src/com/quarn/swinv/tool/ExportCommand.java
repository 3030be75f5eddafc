// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import com.quarn.swinv.core.ComponentDescription;
import com.quarn.swinv.core.ComponentReference;
import com.quarn.swinv.core.RegistryNotAvailableException;
import java.io.IOException;
import java.net.InetAddress;
import java.nio.charset.StandardCharsets;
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
final class ExportCommand extends RegistryCommand implements ListingWarmUp.Target {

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

    /** A copyright file as most Debian packages have it, for the warm-up. */
    private static final byte[] WARM_UP_COPYRIGHT = (
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
            + "Upstream-Name: warm-up\nSource: https://example.org/warm-up\n\nFiles: *\n"
            + "Copyright: 2020-2024 Someone <someone@example.org>\nLicense: GPL-2+\n\nFiles: debian/*\n"
            + "Copyright: 2024 Someone Else\nLicense: GPL-2+\n\nLicense: GPL-2+\n This program is free software.\n")
            .getBytes(StandardCharsets.UTF_8);

    /** The warm-up of the system's packages, while it runs; null when there is none. */
    private ListingWarmUp warmUp;

    /** While the library is loaded and reads the packages, where a second processor can run it beside the export. */
    @Override
    Integer prepare(Streams streams) {
        if (readsSystemPackages() && Runtime.getRuntime().availableProcessors() > 1) {
            warmUp = ListingWarmUp.start(this);
        }
        return null;
    }

    /** The exit code, once the warm-up has ended: no thread of the tool's outlives its command. */
    private int finished(int status) {
        if (warmUp != null) {
            warmUp.finish();
        }
        return status;
    }

    /**
     * What the BOM does per system package, over {@link ListingWarmUp}'s
     * descriptions: a copyright file's text read (from memory: no file is
     * read), package URL, dependencies, the component and its dependencies
     * written, kept nowhere.
     */
    @Override
    public void warmUp(List<ComponentDescription> made) {
        // First what the BOM does first: the copyright files' reading, on other threads.
        byte[] buffer = new byte[8192];
        for (int i = 0; i < made.size(); i++) {
            try {
                Licenses.ofCopyrightText(WARM_UP_COPYRIGHT, buffer);
            } catch (IOException e) {
                break;
            }
        }
        OsRelease os = new OsRelease("debian", "12");
        Licenses.License licenses = Licenses.ofValue("GPL-2.0-or-later");
        Map<ComponentDescription, Entry> entries = new IdentityHashMap<>();
        List<Entry> systemPackages = new ArrayList<>(made.size());
        for (ComponentDescription component : made) {
            String purl = purl(component, os);
            Entry entry = new Entry(component, purl, purl);
            entry.licenses = licenses;
            entries.put(component, entry);
            systemPackages.add(entry);
        }
        Components.Index index = new Components.Index(made);
        for (Entry entry : systemPackages) {
            dependencies(entry, List.of(index), entries);
        }
        JsonText bom = new JsonText(2048 * made.size());
        bom.beginObject().name("components").beginArray();
        for (Entry entry : systemPackages) {
            component(bom, entry);
        }
        bom.endArray().name("dependencies").beginArray();
        for (Entry entry : systemPackages) {
            dependency(bom, entry.ref, entry.dependsOn);
        }
        bom.endArray().endObject();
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
        return finished(
                write(streams, bom(listings.byRegistry, packages, Instant.now(), OsRelease.read(), Licenses.docDir())));
    }

    @Override
    int run(Streams streams) throws RegistryNotAvailableException {
        ProgressPrinter printer = ProgressPrinter.wanted(streams, progress);
        List<ComponentDescription> registered = Components.registered(system.given ? null : printer);
        List<ComponentDescription> packages = system.given ? Components.system(printer) : List.of();
        ProgressPrinter.finish(printer);
        return finished(write(streams, bom(registered, packages, Instant.now())));
    }

    /** Writes the BOM to stdout or to the -o file. */
    private int write(Streams streams, JsonText bom) {
        // A file is written beside the target and renamed, so that a reader never sees half a BOM.
        int length = bom.length() + 1;
        return ReplacedFile.output(output, bom.withNewline(), length, "export", streams);
    }

    /** The bom-refs of the machine and of its operating system. */
    static final String HOST_REF = "swinv:host";
    static final String OS_REF = "swinv:os";

    static JsonText bom(List<ComponentDescription> registered, List<ComponentDescription> packages, Instant now) {
        return bom(registered, packages, now, OsRelease.read(), Licenses.docDir());
    }

    static JsonText bom(List<ComponentDescription> registered, List<ComponentDescription> packages, Instant now,
            OsRelease os, Path docDir) {
        Map<String, List<ComponentDescription>> one = new LinkedHashMap<>();
        one.put(null, registered);
        return bom(one, packages, now, os, docDir);
    }

    /** One component of the BOM: what its entry says beyond the component's own fields. */
    private static final class Entry {
        final ComponentDescription component;
        final String ref;
        final String purl;
        Licenses.License licenses;
        /** The registry's name for a user's two registries, else null. */
        String registry;
        final List<String> unresolved = new ArrayList<>(0);
        final List<Entry> nested = new ArrayList<>(0);
        List<String> dependsOn;

        Entry(ComponentDescription component, String ref, String purl) {
            this.component = component;
            this.ref = ref;
            this.purl = purl;
        }
    }

    /**
     * @param byRegistry each registry's components by the registry's name;
     *                   null for the one root of a plain run, whose
     *                   components carry no registry
     */
    static JsonText bom(Map<String, List<ComponentDescription>> byRegistry, List<ComponentDescription> packages,
            Instant now, OsRelease os, Path docDir) {
        // The copyright files are read on other threads while the rest is put together.
        String[] debian = new String[packages.size()];
        for (int i = 0; i < debian.length; i++) {
            ComponentDescription component = packages.get(i);
            debian[i] = "rpm".equals(component.getData().get(PACKAGE_MANAGER_KEY)) ? null : component.getID();
        }
        Licenses.Reading reading = Licenses.reading(docDir, debian);

        Map<ComponentDescription, Entry> entries = new IdentityHashMap<>();
        List<Entry> registered = new ArrayList<>();
        Map<ComponentDescription, Components.Index> registryOf = new IdentityHashMap<>();
        for (Map.Entry<String, List<ComponentDescription>> registry : byRegistry.entrySet()) {
            String name = registry.getKey();
            Components.Index index = new Components.Index(registry.getValue());
            for (ComponentDescription component : registry.getValue()) {
                // The registry in the reference keeps the same identity in both registries apart.
                String ref = "swinv:" + (name == null ? "" : name + "/") + component.getID() + "/"
                        + component.getInstance();
                Entry entry = new Entry(component, ref, null);
                entry.licenses = Licenses.ofValue(component.getData().get(LICENSE_KEY));
                entry.registry = name;
                entries.put(component, entry);
                registered.add(entry);
                registryOf.put(component, index);
            }
        }
        List<Entry> systemPackages = new ArrayList<>(packages.size());
        for (ComponentDescription component : packages) {
            String purl = purl(component, os);
            Entry entry = new Entry(component, purl, purl);
            entries.put(component, entry);
            systemPackages.add(entry);
        }
        Components.Index packageIndex = new Components.Index(packages);

        // Nesting: a registered component inside its registered parent,
        // unless that would close a loop of parents.
        List<Entry> top = new ArrayList<>();
        for (Entry entry : registered) {
            ComponentDescription parent = nestingParent(entry.component, registryOf.get(entry.component));
            if (parent == null) {
                top.add(entry);
            } else {
                entries.get(parent).nested.add(entry);
            }
        }
        // A registered component may require a system package; packages require packages.
        for (Entry entry : registered) {
            dependencies(entry, List.of(registryOf.get(entry.component), packageIndex), entries);
        }
        for (Entry entry : systemPackages) {
            dependencies(entry, List.of(packageIndex), entries);
        }

        JsonText bom = new JsonText(2048 + 2048 * packages.size());
        bom.beginObject();
        bom.member("bomFormat", "CycloneDX");
        bom.member("specVersion", "1.6");
        bom.member("serialNumber", "urn:uuid:" + RandomIds.uuid());
        bom.name("version").value(1);
        metadata(bom, now);
        bom.name("components").beginArray();
        if (os != null) {
            operatingSystem(bom, os);
        }
        for (Entry entry : top) {
            component(bom, entry);
        }
        Licenses.License[] packageLicenses = reading.results();
        for (int i = 0; i < systemPackages.size(); i++) {
            Entry entry = systemPackages.get(i);
            entry.licenses = packageLicenses[i];
            component(bom, entry);
        }
        bom.endArray();

        bom.name("dependencies").beginArray();
        // The machine is the graph's root: its operating system and its top-level components;
        // the system's packages hang from the operating system.
        List<String> topRefs = new ArrayList<>();
        if (os != null) {
            topRefs.add(OS_REF);
        }
        // Loops, not lambdas: the first lambda of a run sets up the JVM's lambda machinery, about 10 ms.
        for (Entry entry : top) {
            topRefs.add(entry.ref);
        }
        dependency(bom, HOST_REF, topRefs);
        if (os != null) {
            List<String> osPackages = new ArrayList<>();
            for (Entry entry : systemPackages) {
                osPackages.add(entry.ref);
            }
            dependency(bom, OS_REF, osPackages);
        }
        for (Entry entry : registered) {
            dependency(bom, entry.ref, entry.dependsOn);
        }
        for (Entry entry : systemPackages) {
            dependency(bom, entry.ref, entry.dependsOn);
        }
        bom.endArray();
        return bom.endObject();
    }

    private static void dependency(JsonText bom, String ref, List<String> dependsOn) {
        bom.beginObject().member("ref", ref).name("dependsOn").beginArray();
        for (String on : dependsOn) {
            bom.value(on);
        }
        bom.endArray().endObject();
    }

    /** The one operating-system component: its ID and version, no purl (some consumers refuse one). */
    private static void operatingSystem(JsonText bom, OsRelease os) {
        bom.beginObject().member("type", "operating-system").member("bom-ref", OS_REF).member("name", os.id());
        if (os.versionId() != null && !os.versionId().isEmpty()) {
            bom.member("version", os.versionId());
        }
        bom.endObject();
    }

    private static void metadata(JsonText bom, Instant now) {
        bom.name("metadata").beginObject();
        bom.member("timestamp", timestamp(now));
        // An inventory of what runs, not of a build.
        bom.name("lifecycles").beginArray().beginObject().member("phase", "operations").endObject().endArray();
        bom.name("tools").beginObject().name("components").beginArray().beginObject().member("type", "application")
                .member("name", "swinv").member("version", BuildInfo.VERSION).endObject().endArray().endObject();
        bom.name("component").beginObject().member("type", "device").member("bom-ref", HOST_REF)
                .member("name", hostName()).endObject();
        bom.endObject();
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
            String name = OsRelease.readUtf8("/proc/sys/kernel/hostname").strip();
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

    private static void component(JsonText bom, Entry entry) {
        ComponentDescription component = entry.component;
        bom.beginObject();
        bom.member("type", entry.purl == null && "product".equals(TextFormat.typeName(component))
                ? "application" : "library");
        bom.member("bom-ref", entry.ref);
        bom.member("name", component.getID());
        if (component.getVersion() != null) {
            bom.member("version", component.getVersion());
        }
        if (component.getVendor() != null) {
            supplier(bom, component.getVendor());
        }
        String description = component.getDisplayName(TextFormat.DEFAULT_LANGUAGE);
        if (description != null) {
            bom.member("description", description);
        }
        Licenses.License licenses = entry.licenses;
        if (licenses != null) {
            licenses.write(bom.name("licenses"));
        }
        if (entry.purl != null) {
            bom.member("purl", entry.purl);
        }
        bom.name("properties").beginArray();
        property(bom, "instance", Integer.toString(component.getInstance()));
        property(bom, "type", component.getComponentType() == null ? null
                : component.getComponentType().getComponentType());
        property(bom, "uniqueName", component.getUniqueName());
        property(bom, "location", component.getLocation());
        property(bom, "uninstaller", component.getUninstaller());
        property(bom, "broken", component.getData().get(TextFormat.BROKEN_KEY));
        for (Map.Entry<String, String> pair : new TreeMap<>(component.getData()).entrySet()) {
            // The registry library's own keys are its bookkeeping, the licence has its field.
            if (!pair.getKey().startsWith(INTERNAL_PREFIX) && !(licenses != null && pair.getKey().equals(LICENSE_KEY))) {
                property(bom, "data:" + pair.getKey(), pair.getValue());
            }
        }
        property(bom, "registry", entry.registry);
        for (String unresolved : entry.unresolved) {
            property(bom, "unresolved-required", unresolved);
        }
        bom.endArray();
        if (!entry.nested.isEmpty()) {
            bom.name("components").beginArray();
            for (Entry nested : entry.nested) {
                component(bom, nested);
            }
            bom.endArray();
        }
        bom.endObject();
    }

    /** {@code Name <mail>}, as Debian's Maintainer field has it, split into the name and a contact. */
    private static void supplier(JsonText bom, String vendor) {
        bom.name("supplier").beginObject();
        String text = vendor.strip();
        int open = text.lastIndexOf('<');
        String email = open >= 0 && text.endsWith(">") && text.indexOf('>') == text.length() - 1
                ? text.substring(open + 1, text.length() - 1).strip() : "";
        if (isMailAddress(email)) {
            String name = text.substring(0, open).strip();
            if (!name.isEmpty()) {
                bom.member("name", name);
            }
            bom.name("contact").beginArray().beginObject().member("email", email).endObject().endArray();
        } else {
            bom.member("name", vendor);
        }
        bom.endObject();
    }

    /**
     * Whether text is a mail address as SMTP takes it (a dot-atom, {@code @}, a domain of two labels or more), which
     * is what a BOM's contact email must be; letters and digits beyond ASCII count, as internationalised addresses allow them.
     * Anything else ({@code <no name@example.org>}, {@code <root@localhost>}, quoted forms) stays in the name.
     */
    static boolean isMailAddress(String text) {
        int at = text.lastIndexOf('@');
        if (at <= 0 || !dotted(text, 0, at, false)) {
            return false;
        }
        int lastLabel = text.lastIndexOf('.') + 1;
        if (lastLabel <= at + 1 || !dotted(text, at + 1, text.length(), true)) {
            return false;
        }
        for (int i = lastLabel; i < text.length(); i++) {
            if (text.charAt(i) < '0' || text.charAt(i) > '9') {
                return true;
            }
        }
        return false;
    }

    /**
     * Whether text[from, to) is dot-separated non-empty atoms; for a domain, labels of at most 63 characters with no
     * hyphen at either end, 253 characters in all, as DNS names are.
     */
    private static boolean dotted(String text, int from, int to, boolean domain) {
        if (domain && to - from > 253) {
            return false;
        }
        int start = from;
        for (int i = from; i <= to; i++) {
            char c = i < to ? text.charAt(i) : '.';
            if (c == '.') {
                if (i == start || domain && (i - start > 63 || text.charAt(start) == '-' || text.charAt(i - 1) == '-')) {
                    return false;
                }
                start = i + 1;
            } else if (!(c >= 'a' && c <= 'z' || c >= 'A' && c <= 'Z' || c >= '0' && c <= '9' || c == '-'
                    || c >= 0x80 && Character.isLetterOrDigit(c) || !domain && "!#$%&'*+/=?^_`{|}~".indexOf(c) >= 0)) {
                return false;
            }
        }
        return true;
    }

    private static void property(JsonText bom, String name, String value) {
        if (value != null) {
            bom.beginObject().member("name", PROPERTY_PREFIX + name).member("value", value).endObject();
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

    /** The entry's required components as bom-refs, each found first among the candidates that come first. */
    private static void dependencies(Entry entry, List<Components.Index> candidates,
            Map<ComponentDescription, Entry> entries) {
        Set<String> dependsOn = new LinkedHashSet<>();
        Set<String> unresolved = new HashSet<>();
        for (ComponentReference required : entry.component.getRequiredComponents()) {
            ComponentDescription found = null;
            for (Components.Index index : candidates) {
                found = index.resolve(required).orElse(null);
                if (found != null) {
                    break;
                }
            }
            if (found != null) {
                dependsOn.add(entries.get(found).ref);
            } else if (unresolved.add(TextFormat.reference(required))) {
                entry.unresolved.add(TextFormat.reference(required));
            }
        }
        entry.dependsOn = new ArrayList<>(dependsOn);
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
        StringBuilder purl = new StringBuilder(128).append(rpm ? "pkg:rpm/" : "pkg:deb/");
        if (os != null) {
            encode(purl, os.id().toLowerCase(Locale.ROOT)).append('/');
        } else if (!rpm) {
            purl.append("debian/");
        }
        encode(purl, component.getID());
        String version = component.getVersion();
        if (rpm && data.get("rpm.version") != null) {
            version = data.get("rpm.version") + (data.get("rpm.release") == null ? "" : "-" + data.get("rpm.release"));
        }
        if (version != null) {
            encode(purl.append('@'), version);
        }
        // The qualifiers in the order of their names.
        char separator = qualifier(purl, '?', "arch", data.get(rpm ? "rpm.arch" : "dpkg.architecture"));
        separator = qualifier(purl, separator, "distro", os == null ? null : os.distro());
        if (rpm) {
            separator = qualifier(purl, separator, "epoch", data.get("rpm.epoch"));
            qualifier(purl, separator, "upstream", data.get("rpm.sourcerpm"));
        } else {
            qualifier(purl, separator, "upstream", debianUpstream(component));
        }
        return purl.toString();
    }

    /** Appends a qualifier that has a value; the separator for the next one. */
    private static char qualifier(StringBuilder purl, char separator, String name, String value) {
        if (value == null || value.isEmpty()) {
            return separator;
        }
        encode(purl.append(separator).append(name).append('='), value);
        return '&';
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

    /** Appends the text percent-encoded as UTF-8, all but letters, digits and {@code .-_~}. */
    private static StringBuilder encode(StringBuilder encoded, String text) {
        for (int i = 0; i < text.length(); i++) {
            char c = text.charAt(i);
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'
                    || c == '_' || c == '~') {
                encoded.append(c);
            } else if (c < 0x80) {
                hex(encoded, c);
            } else {
                // The rest byte by byte as UTF-8 writes it (a lone surrogate as its ?).
                for (byte b : text.substring(i).getBytes(StandardCharsets.UTF_8)) {
                    char unit = (char) (b & 0xff);
                    if ((unit >= 'a' && unit <= 'z') || (unit >= 'A' && unit <= 'Z') || (unit >= '0' && unit <= '9')
                            || unit == '.' || unit == '-' || unit == '_' || unit == '~') {
                        encoded.append(unit);
                    } else {
                        hex(encoded, unit);
                    }
                }
                break;
            }
        }
        return encoded;
    }

    private static void hex(StringBuilder encoded, char unit) {
        // By hand: String.format parses its pattern on every call, thousands of times in a system's export.
        encoded.append('%').append(HEX_DIGITS.charAt((unit >> 4) & 0xf)).append(HEX_DIGITS.charAt(unit & 0xf));
    }
}

// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import com.quarn.swinv.core.BrindleRegistry;
import com.quarn.swinv.core.RegistryError;
import com.quarn.swinv.core.RegistryNotAvailableException;
import java.nio.file.Path;
import java.util.LinkedHashMap;
import java.util.Map;
import picocli.CommandLine.Command;
import picocli.CommandLine.Option;

/** {@code status}: whether the registry can be read and written, and the old registry's name. */
@Command(name = "status", mixinStandardHelpOptions = true, versionProvider = VersionProvider.class,
        description = {"Tells whether the registry can be read and written.",
            "Prints the registry's root, whether it can be read and written, and the old registry's file name;"
                + " for a user who has two registries, the system's and their own, each under its name."
                + " A registry that cannot be read is reported with what was found (exit status 0)."})
final class StatusCommand extends RegistryCommand {

    @Option(names = "--json", description = "one JSON object: root, read, readWrite, reason, oldRegistry (a user's two registries:"
            + " one such object under each name)")
    boolean json;

    @Override
    boolean toleratesUnusableRegistry() {
        return true;
    }

    @Override
    boolean readsEveryRegistry() {
        return true;
    }

    /** Each registry of the user, under its name. */
    @Override
    int runEvery(Streams streams) throws RegistryNotAvailableException {
        Map<String, Object> every = new LinkedHashMap<>();
        for (String name : Registries.NAMES) {
            every.put(name, null);
        }
        for (String name : Registries.READ_ORDER) {
            int opened = openRegistry(name, streams);
            if (opened == ABSENT) {
                every.put(name, absent(Registries.root(name)));
                continue;
            }
            if (opened != Swinv.EXIT_OK) {
                return opened;
            }
            every.put(name, status());
        }
        if (json) {
            ComponentJson.print(streams.out(), every);
            return Swinv.EXIT_OK;
        }
        boolean first = true;
        for (Map.Entry<String, Object> registry : every.entrySet()) {
            if (!first) {
                streams.out().println();
            }
            first = false;
            streams.out().println("registry: " + registry.getKey());
            @SuppressWarnings("unchecked")
            Map<String, Object> status = (Map<String, Object>) registry.getValue();
            print(streams, status);
        }
        return Swinv.EXIT_OK;
    }

    @Override
    int run(Streams streams) {
        Map<String, Object> status = status();
        if (json) {
            ComponentJson.print(streams.out(), status);
        } else {
            print(streams, status);
        }
        return Swinv.EXIT_OK;
    }

    /** The registry the library is pointed at: its root, what this user may do there, its old registry. */
    private static Map<String, Object> status() {
        boolean read = BrindleRegistry.isRegistryAvailable(BrindleRegistry.READ);
        String reason = read ? null : RegistryRoot.unusableReason();
        if (read) {
            // A database that opens may still not read: a damaged page, a
            // -wal this user cannot use. Only a whole listing tells.
            try {
                BrindleRegistry.getAllComponents(null);
            } catch (RegistryError | RegistryNotAvailableException e) {
                read = false;
                reason = withoutMethod(e.getMessage());
            }
        }
        boolean readWrite = read && BrindleRegistry.isRegistryAvailable(BrindleRegistry.READ_WRITE);
        Map<String, Object> status = new LinkedHashMap<>();
        status.put("root", RegistryRoot.directory().toString());
        status.put("read", read);
        status.put("readWrite", readWrite);
        status.put("reason", reason);
        status.put("oldRegistry", BrindleRegistry.getOldRegistryName());
        return status;
    }

    /** A registry not made yet, under a root this user may not create: empty, and read-only. */
    private static Map<String, Object> absent(Path root) {
        Map<String, Object> status = new LinkedHashMap<>();
        status.put("root", root.toString());
        status.put("read", true);
        status.put("readWrite", false);
        status.put("reason", null);
        status.put("oldRegistry", root.resolve("old-registry.zip").toString());
        return status;
    }

    /** The library's reason, without the bridge's "getAllComponents: " before it. */
    private static String withoutMethod(String message) {
        String prefix = "getAllComponents: ";
        return message != null && message.startsWith(prefix) ? message.substring(prefix.length()) : message;
    }

    private static void print(Streams streams, Map<String, Object> status) {
        boolean read = (Boolean) status.get("read");
        streams.out().println("root: " + TextFormat.value((String) status.get("root")));
        streams.out().println("read: " + (read ? "yes" : "no (" + TextFormat.value((String) status.get("reason")) + ")"));
        streams.out().println("read-write: " + ((Boolean) status.get("readWrite") ? "yes" : "no"));
        streams.out().println("old-registry: " + TextFormat.value((String) status.get("oldRegistry")));
    }
}

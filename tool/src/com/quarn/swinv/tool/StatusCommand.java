// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import com.quarn.swinv.core.BrindleRegistry;
import java.util.LinkedHashMap;
import java.util.Map;
import picocli.CommandLine.Command;
import picocli.CommandLine.Option;

/** {@code status}: whether the registry can be read and written, and the old registry's name. */
@Command(name = "status", mixinStandardHelpOptions = true, versionProvider = VersionProvider.class,
        description = {"Tells whether the registry can be read and written.",
            "Prints whether the registry can be read and written, and the old registry's file name."
                + " A registry that cannot be read is reported with what was found (exit status 0)."})
final class StatusCommand extends RegistryCommand {

    @Option(names = "--json", description = "one JSON object: read, readWrite, reason, oldRegistry")
    boolean json;

    @Override
    boolean writes() {
        return false;
    }

    @Override
    boolean toleratesUnusableRegistry() {
        return true;
    }

    @Override
    int run(Streams streams) {
        boolean read = BrindleRegistry.isRegistryAvailable(BrindleRegistry.READ);
        boolean readWrite = read && BrindleRegistry.isRegistryAvailable(BrindleRegistry.READ_WRITE);
        String reason = read ? null : RegistryRoot.unusableReason();
        String oldRegistry = BrindleRegistry.getOldRegistryName();
        if (json) {
            Map<String, Object> status = new LinkedHashMap<>();
            status.put("read", read);
            status.put("readWrite", readWrite);
            status.put("reason", reason);
            status.put("oldRegistry", oldRegistry);
            streams.out().println(ComponentJson.toJson(status));
        } else {
            streams.out().println("read: " + (read ? "yes" : "no (" + TextFormat.value(reason) + ")"));
            streams.out().println("read-write: " + (readWrite ? "yes" : "no"));
            streams.out().println("old-registry: " + TextFormat.value(oldRegistry));
        }
        return Swinv.EXIT_OK;
    }
}

// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import com.quarn.swinv.core.BrindleRegistry;
import java.io.IOException;
import picocli.CommandLine.Command;
import picocli.CommandLine.Parameters;

/**
 * {@code backup FILE}: a consistent copy of the registry, taken while
 * installers may go on writing it. Where the copy may not go, and why, the
 * registry library says; the tool only tells that failure (73) from a
 * registry that cannot be read (4).
 */
@Command(name = "backup", mixinStandardHelpOptions = true, versionProvider = VersionProvider.class,
        description = {"Writes a consistent copy of the registry to FILE, while installers may go on writing it.",
            "The copy is written beside FILE and renamed over it once whole, with mode 0600. Refused: a FILE that"
                + " is a link, not a regular file, has a second hard link or belongs to another user, and for"
                + " root a directory that another user owns or may write (a sticky one such as /tmp is fine).",
            "To restore, with no installer running: remove registry.db-wal and registry.db-shm, then put the"
                + " copy in place as registry.db, owned and moded as the one it replaces."})
final class BackupCommand extends RegistryCommand {

    static final int EXIT_CANT_CREATE = 73;

    @Parameters(index = "0", paramLabel = "FILE", description = "where the copy goes")
    String file;

    @Override
    void validate() {
        if (file.isEmpty()) {
            throw usage("no file given");
        }
    }

    @Override
    int run(Streams streams) {
        try {
            BrindleRegistry.backup(file);
        } catch (IOException e) {
            streams.complain(TextFormat.value(e.getMessage()));
            return EXIT_CANT_CREATE;
        }
        return Swinv.EXIT_OK;
    }
}

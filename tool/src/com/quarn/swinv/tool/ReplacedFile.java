// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;
import java.util.UUID;

/**
 * A file replaced whole: written beside its target under a temporary name
 * and renamed over it, so that a reader (a scraper, a collector) sees the old
 * file or the new one, never half of one.
 */
final class ReplacedFile {

    private ReplacedFile() {
    }

    /** Why the target cannot be replaced, or null when it can be tried. */
    static String refusal(Path target) {
        if (target.getParent() == null) {
            return "not a file";
        }
        // The rename replaces what is there: only a regular file, never a
        // link, a FIFO or a device put in its place.
        if (Files.exists(target, LinkOption.NOFOLLOW_LINKS) && !Files.isRegularFile(target, LinkOption.NOFOLLOW_LINKS)) {
            return "not a regular file";
        }
        return null;
    }

    /**
     * Writes the text as the target's new content. The temporary name starts
     * with a dot and ends in {@code .tmp}, so that a reader of {@code *.prom}
     * or {@code *.json} never takes it for a finished file.
     */
    static void write(Path target, String text, String prefix) throws IOException {
        Path folder = target.toAbsolutePath().getParent();
        // CREATE_NEW never follows a planted link; the file gets the umask's
        // mode, or the mode of the file it replaces.
        Path partial = folder.resolve("." + prefix + "-" + UUID.randomUUID() + ".tmp");
        try {
            Files.writeString(partial, text, StandardCharsets.UTF_8, StandardOpenOption.CREATE_NEW,
                    StandardOpenOption.WRITE);
            if (Files.isRegularFile(target, LinkOption.NOFOLLOW_LINKS)) {
                Files.setPosixFilePermissions(partial, Files.getPosixFilePermissions(target, LinkOption.NOFOLLOW_LINKS));
            }
            Files.move(partial, target, StandardCopyOption.REPLACE_EXISTING, StandardCopyOption.ATOMIC_MOVE);
        } finally {
            Files.deleteIfExists(partial);
        }
    }
}

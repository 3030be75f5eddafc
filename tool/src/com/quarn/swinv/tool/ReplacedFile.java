// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import java.io.IOException;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;

/**
 * A file replaced whole: written beside its target under a temporary name
 * and renamed over it, so that a reader (a scraper, a collector) sees the old
 * file or the new one, never half of one.
 */
final class ReplacedFile {

    private ReplacedFile() {
    }

    /**
     * A command's output: to stdout, or when {@code file} is named, as that
     * file's new content.
     *
     * @return {@link Swinv#EXIT_OK}, else {@link Swinv#EXIT_FAILED} after saying why
     */
    static int output(String file, String text, String command, Streams streams) {
        if (file == null) {
            streams.out().print(text);
            streams.out().flush();
            return Swinv.EXIT_OK;
        }
        Path target = Path.of(file).toAbsolutePath();
        String refusal = refusal(target);
        if (refusal == null) {
            try {
                write(target, text, "swinv-" + command);
                return Swinv.EXIT_OK;
            } catch (IOException e) {
                refusal = IoReason.of(e);
            }
        }
        streams.complain(command + ": cannot write " + TextFormat.value(file) + ": " + refusal);
        return Swinv.EXIT_FAILED;
    }

    /** The same for the first {@code length} bytes of a UTF-8 text. */
    static int output(String file, byte[] text, int length, String command, Streams streams) {
        if (file == null) {
            streams.out().write(text, 0, length);
            streams.out().flush();
            return Swinv.EXIT_OK;
        }
        Path target = Path.of(file).toAbsolutePath();
        String refusal = refusal(target);
        if (refusal == null) {
            try {
                write(target, text, length, "swinv-" + command);
                return Swinv.EXIT_OK;
            } catch (IOException e) {
                refusal = IoReason.of(e);
            }
        }
        streams.complain(command + ": cannot write " + TextFormat.value(file) + ": " + refusal);
        return Swinv.EXIT_FAILED;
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
     *
     * @throws IOException when it cannot be written, or when root would
     *         replace a file that another user owns (which then stays as it is)
     */
    static void write(Path target, String text, String prefix) throws IOException {
        replace(target, text, null, 0, prefix);
    }

    /** The same with the first {@code length} bytes of {@code bytes} as the content. */
    static void write(Path target, byte[] bytes, int length, String prefix) throws IOException {
        replace(target, null, bytes, length, prefix);
    }

    private static void replace(Path target, String text, byte[] bytes, int length, String prefix)
            throws IOException {
        Path folder = target.toAbsolutePath().getParent();
        // CREATE_NEW never follows a planted link, and the file gets the
        // umask's mode as any file the user writes would, or the mode of the
        // user's own file it replaces: another user's mode (a 0666 file
        // planted in a sticky /tmp, say) would open the new file to that user.
        Path partial = folder.resolve("." + prefix + "-" + RandomIds.uuid() + ".tmp");
        try {
            if (text != null) {
                Files.writeString(partial, text, StandardCharsets.UTF_8, StandardOpenOption.CREATE_NEW,
                        StandardOpenOption.WRITE);
            } else {
                try (OutputStream out = Files.newOutputStream(partial, StandardOpenOption.CREATE_NEW,
                        StandardOpenOption.WRITE)) {
                    out.write(bytes, 0, length);
                }
            }
            if (Files.isRegularFile(target, LinkOption.NOFOLLOW_LINKS)) {
                // The new file is the caller's: its owner is the caller's user.
                Object caller = Files.getAttribute(partial, "unix:uid", LinkOption.NOFOLLOW_LINKS);
                Object owner = Files.getAttribute(target, "unix:uid", LinkOption.NOFOLLOW_LINKS);
                if (owner.equals(caller)) {
                    Files.setPosixFilePermissions(partial,
                            Files.getPosixFilePermissions(target, LinkOption.NOFOLLOW_LINKS));
                } else if (caller.equals(0)) {
                    // Root may replace any file: never one that another user put in its way.
                    throw new IOException("the file belongs to another user");
                }
            }
            Files.move(partial, target, StandardCopyOption.REPLACE_EXISTING, StandardCopyOption.ATOMIC_MOVE);
        } finally {
            Files.deleteIfExists(partial);
        }
    }
}

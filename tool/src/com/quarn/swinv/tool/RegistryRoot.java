// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import com.quarn.swinv.core.BrindleRegistry;
import com.quarn.swinv.core.RegistryNotAvailableException;
import java.io.IOException;
import java.io.InputStream;
import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;
import java.nio.file.AccessDeniedException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.util.Arrays;

/**
 * Points the registry library at the registry root before a command runs.
 *
 * <p>A command that changes the registry initialises it, which creates the
 * root and the database when they are missing. A read-only command creates
 * nothing: a root given with {@code --root} that does not exist is refused
 * (most likely a typo), a root without a database is an empty registry, and
 * only an existing database is initialised.
 */
final class RegistryRoot {

    static final String DATABASE = "registry.db";

    private static final byte[] SQLITE_HEADER = "SQLite format 3\0".getBytes(StandardCharsets.US_ASCII);
    private static final int APPLICATION_ID_OFFSET = 68;
    private static final int REGISTRY_APPLICATION_ID = 0x5357494e;

    private RegistryRoot() {
    }

    /** @return {@link Swinv#EXIT_OK} when the command may run, else the exit code */
    static int open(String root, boolean writes, boolean tolerateUnusable, Streams streams)
            throws RegistryNotAvailableException {
        return open(root, root != null, writes, tolerateUnusable, streams);
    }

    /**
     * @param given whether the user named the root (a missing one is then a
     *              typo), rather than the tool choosing a registry's place
     * @return {@link Swinv#EXIT_OK} when the command may run, else the exit code
     */
    static int open(String root, boolean given, boolean writes, boolean tolerateUnusable, Streams streams)
            throws RegistryNotAvailableException {
        if (writes) {
            return initialize(root, true, tolerateUnusable, streams);
        }
        Path directory = root != null ? Path.of(root) : directory();
        if (given) {
            if (!Files.exists(directory, LinkOption.NOFOLLOW_LINKS)) {
                streams.complain("registry root " + TextFormat.value(root) + " does not exist");
                return Swinv.EXIT_NOT_INITIALIZED;
            }
            if (!Files.isDirectory(directory)) {
                streams.complain("registry root " + TextFormat.value(root) + " is not a directory");
                return Swinv.EXIT_NOT_INITIALIZED;
            }
        }
        // A link or anything else in the database's place goes to the
        // library, which knows what to refuse.
        if (Files.exists(directory.resolve(DATABASE), LinkOption.NOFOLLOW_LINKS)) {
            return initialize(root, false, tolerateUnusable, streams);
        }
        if (root != null) {
            BrindleRegistry.setAlternateRoot(root);
        }
        return Swinv.EXIT_OK;
    }

    /**
     * For a command whose library call creates the root and the database
     * itself, and only once its input has been read whole ({@code convert}):
     * an existing registry is initialised as for any writer, a missing one
     * is only named, so that input refused there leaves nothing behind.
     *
     * @return {@link Swinv#EXIT_OK} when the command may run, else the exit code
     */
    static int openForWriter(String root, Streams streams) throws RegistryNotAvailableException {
        Path directory = root != null ? Path.of(root) : directory();
        boolean notDirectory = Files.exists(directory, LinkOption.NOFOLLOW_LINKS) && !Files.isDirectory(directory);
        if (notDirectory || Files.exists(directory.resolve(DATABASE), LinkOption.NOFOLLOW_LINKS)) {
            return initialize(root, true, false, streams);
        }
        if (root != null) {
            BrindleRegistry.setAlternateRoot(root);
        }
        return Swinv.EXIT_OK;
    }

    private static int initialize(String root, boolean writes, boolean tolerateUnusable, Streams streams) {
        if (BrindleRegistry.initializeNoConversion(root) || tolerateUnusable) {
            return Swinv.EXIT_OK;
        }
        String where = root == null ? "at its default location" : "under " + TextFormat.value(root);
        // A command that only reads says what it could not read.
        streams.complain(writes ? "cannot initialise the registry " + where
                : "cannot read the registry " + where + ": " + TextFormat.value(unusableReason()));
        return Swinv.EXIT_NOT_INITIALIZED;
    }

    /** The root the registry library uses now: where its old registry lives. */
    static Path directory() {
        String oldRegistry = BrindleRegistry.getOldRegistryName();
        Path parent = oldRegistry == null ? null : Path.of(oldRegistry).getParent();
        return parent == null ? Path.of(".") : parent;
    }

    /**
     * Why the registry cannot be read, as far as a look at the root shows;
     * the registry library has said its own reason on stderr.
     */
    static String unusableReason() {
        Path directory = directory();
        Path database = directory.resolve(DATABASE);
        if (Files.exists(directory) && !Files.isDirectory(directory)) {
            return "root is not a directory";
        }
        if (Files.isDirectory(directory) && !Files.isExecutable(directory)) {
            return "cannot open the root: permission denied";
        }
        if (Files.isSymbolicLink(database)) {
            return DATABASE + " is a symbolic link";
        }
        if (!Files.exists(database)) {
            return "cannot be used";
        }
        if (!Files.isRegularFile(database)) {
            return DATABASE + " is not a regular file";
        }
        byte[] header = new byte[APPLICATION_ID_OFFSET + 4];
        int length;
        try (InputStream in = Files.newInputStream(database)) {
            length = in.readNBytes(header, 0, header.length);
        } catch (AccessDeniedException e) {
            return "cannot read " + DATABASE + ": permission denied";
        } catch (IOException e) {
            return "cannot read " + DATABASE + ": " + e.getMessage();
        }
        if (length == 0) {
            return "cannot be used";
        }
        if (length < header.length || !Arrays.equals(header, 0, SQLITE_HEADER.length, SQLITE_HEADER,
                0, SQLITE_HEADER.length)) {
            return "file is not a database";
        }
        int applicationId = ByteBuffer.wrap(header, APPLICATION_ID_OFFSET, 4).getInt();
        if (applicationId != REGISTRY_APPLICATION_ID) {
            return String.format("not a swinv registry (application id 0x%08x)", applicationId);
        }
        return "cannot be used";
    }
}

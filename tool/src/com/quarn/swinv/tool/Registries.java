// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;

/**
 * The two registries a user has, as {@code flatpak} has a system and a user
 * installation: the system registry, which root writes and everyone reads,
 * and the user's own. The registry library, given no root, uses the first
 * it may write; a user who is not root then reads both, each by its name.
 */
final class Registries {

    static final String SYSTEM = "system";
    static final String USER = "user";
    /** In the order a listing shows them. */
    static final List<String> NAMES = List.of(SYSTEM, USER);
    /**
     * In the order a command reads them: the user's, the library's own
     * choice, first. The bridge moves away from a registry it cannot read
     * only by initialising the next one, which would create a user's
     * registry; the system's, which this user may not write, it never creates.
     */
    static final List<String> READ_ORDER = List.of(USER, SYSTEM);

    /** Names another place for the system registry (an image's, or a test's). */
    static final String SYSTEM_ROOT_PROPERTY = "swinv.systemRoot";

    private Registries() {
    }

    /** The system registry's root, {@code /var/lib/swinv} as the registry library has it. */
    static Path systemRoot() {
        String root = System.getProperty(SYSTEM_ROOT_PROPERTY);
        return Path.of(root == null || root.isEmpty() ? "/var/lib/swinv" : root).toAbsolutePath().normalize();
    }

    /** This user's registry root by the registry library's rules, or null for a user without a home. */
    static Path userRoot() {
        String xdg = System.getenv("XDG_DATA_HOME");
        if (xdg != null && xdg.startsWith("/")) {
            return Path.of(xdg, "swinv").normalize();
        }
        String home = System.getenv("HOME");
        if (home == null || !home.startsWith("/")) {
            home = System.getProperty("user.home");
        }
        return home == null || !home.startsWith("/") ? null : Path.of(home, ".local/share/swinv").normalize();
    }

    static Path root(String name) {
        return name.equals(SYSTEM) ? systemRoot() : userRoot();
    }

    /** Whether the registry library's own choice is the user's registry: no INSTDB_ROOT, a system registry this user may not write. */
    static boolean defaultIsUser() {
        String root = System.getenv("INSTDB_ROOT");
        return (root == null || root.isEmpty()) && !writable(systemRoot());
    }

    /** As the registry library judges it: the directory, or the nearest one above that exists, may be written. */
    static boolean writable(Path directory) {
        Path existing = directory;
        while (existing != null && !Files.exists(existing)) {
            existing = existing.getParent();
        }
        return existing != null && Files.isDirectory(existing) && Files.isWritable(existing)
                && Files.isExecutable(existing);
    }

    /** The name of the registry under this root, or null for any other root. */
    static String nameOf(Path root) {
        Path normalized = root.toAbsolutePath().normalize();
        if (normalized.equals(systemRoot())) {
            return SYSTEM;
        }
        return normalized.equals(userRoot()) ? USER : null;
    }
}

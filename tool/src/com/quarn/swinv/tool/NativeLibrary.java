// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import com.quarn.swinv.core.BrindleRegistry;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Set;

/**
 * The native libraries as the user sees them: which file the tool loads,
 * which files were loaded, and what to install when one is missing.
 */
final class NativeLibrary {

    /** The Debian package that holds libswinv.so.1. */
    static final String PACKAGE = "libswinv-jni";

    private static final String SONAME = "libswinv.so." + BuildInfo.LIBRARY_VERSION;

    private NativeLibrary() {
    }

    /** The file the launcher names, without {@code ..} or doubled slashes; null when none is named. */
    static String file() {
        String file = System.getProperty(BrindleRegistry.LIBRARY_PROPERTY);
        return file == null || file.isEmpty() ? null : Path.of(file).toAbsolutePath().normalize().toString();
    }

    /** Why the library could not be loaded, and what to install when its file is not there. */
    static String loadFailure(UnsatisfiedLinkError e) {
        String file = file();
        if (file != null && !Files.exists(Path.of(file))) {
            return "cannot load the native library: " + TextFormat.value(file)
                    + ": No such file or directory (the package " + PACKAGE + " installs it)";
        }
        return "cannot load the native library: " + TextFormat.value(e.getMessage());
    }

    /**
     * {@code --version}: the tool's version on stdout, then each native
     * library's file name (its own version) and where it was loaded from;
     * when they cannot be loaded, that is said on stderr.
     *
     * @return the exit code
     */
    static int printVersion(Streams streams) {
        streams.out().println("swinv " + BuildInfo.VERSION);
        try {
            BrindleRegistry.load();
        } catch (UnsatisfiedLinkError e) {
            streams.out().flush();
            streams.complain(SONAME + " not loaded: " + loadFailure(e));
            return Swinv.EXIT_NO_LIBRARY;
        }
        try {
            for (Path loaded : loaded()) {
                streams.out().println(TextFormat.value(loaded.getFileName().toString()) + " "
                        + TextFormat.value(loaded.toString()));
            }
        } finally {
            BrindleRegistry.cleanup();
        }
        return Swinv.EXIT_OK;
    }

    /** The swinv and registry libraries mapped into this process, as their real files. */
    static List<Path> loaded() {
        Set<Path> files = new LinkedHashSet<>();
        try {
            for (String line : Files.readAllLines(Path.of("/proc/self/maps"))) {
                int slash = line.indexOf('/');
                if (slash < 0) {
                    continue;
                }
                Path path = Path.of(line.substring(slash));
                String name = path.getFileName().toString();
                if (name.startsWith("libswinv.so") || name.startsWith("libinstdb.so")) {
                    files.add(path);
                }
            }
        } catch (IOException e) {
            return List.of();
        }
        List<Path> ordered = new ArrayList<>(files);
        // The bridge first, then the registry library under it.
        ordered.sort((a, b) -> Boolean.compare(!a.getFileName().toString().startsWith("libswinv"),
                !b.getFileName().toString().startsWith("libswinv")));
        return ordered;
    }
}

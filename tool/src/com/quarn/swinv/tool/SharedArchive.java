// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import java.io.IOException;
import java.io.OutputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.util.Enumeration;
import java.util.Hashtable;
import java.util.Map;
import java.util.Vector;
import java.util.jar.JarEntry;
import java.util.jar.JarFile;

/**
 * The run that writes the class-data-sharing archive (the launcher sets
 * {@value #PROPERTY} to {@code dump} then, in a JVM of its own after the
 * command) runs no command: it loads every class of the class path's jars,
 * since the archive holds only the classes its run loaded and every command
 * must find its own there, and reads each command's help through picocli,
 * so that what picocli builds at run time is in the archive too.
 */
final class SharedArchive {

    static final String PROPERTY = "swinv.archive";

    private SharedArchive() {
    }

    static boolean isDumping() {
        return "dump".equals(System.getProperty(PROPERTY));
    }

    /** Loads what the commands use, writing nothing anywhere. */
    static void prepare() {
        loadClasses();
        loadJdkClasses();
        PrintStream none = new PrintStream(OutputStream.nullOutputStream(), false, StandardCharsets.UTF_8);
        Streams streams = new Streams(none, none, false, false);
        for (String command : new String[] {"status", "list", "show", "register", "unregister", "convert", "export",
            "verify", "graph", "backup"}) {
            Swinv.run(new String[] {command, "--help"}, streams);
        }
        Swinv.run(new String[] {"--help"}, streams);
    }

    /**
     * Loads the JDK's classes that the commands' own paths load and the
     * JDK's archive lacks, by taking those paths: looking at a file that is
     * not there (a registry not made yet), as the commands look, and going
     * through a listing's vectors and data.
     */
    private static void loadJdkClasses() {
        Path missing = Path.of("/proc/self/swinv-archive-none");
        boolean any = Files.exists(missing, LinkOption.NOFOLLOW_LINKS) | Files.exists(missing)
                | Files.isDirectory(missing) | Files.isRegularFile(missing) | Files.isReadable(missing)
                | Files.isWritable(missing);
        Hashtable<String, String> data = new Hashtable<>();
        data.put("package-manager", any ? "rpm" : "dpkg");
        Vector<Hashtable<String, String>> listing = new Vector<>();
        listing.add(data);
        for (Hashtable<String, String> each : listing) {
            for (Map.Entry<String, String> pair : each.entrySet()) {
                pair.getValue();
            }
        }
    }

    /** Loads, without initialising, the classes of the class path. */
    private static void loadClasses() {
        ClassLoader loader = SharedArchive.class.getClassLoader();
        for (String entry : System.getProperty("java.class.path", "").split(":")) {
            if (!entry.endsWith(".jar")) {
                continue;
            }
            try (JarFile jar = new JarFile(entry)) {
                Enumeration<JarEntry> entries = jar.entries();
                while (entries.hasMoreElements()) {
                    String name = entries.nextElement().getName();
                    if (name.endsWith(".class") && !name.startsWith("META-INF/") && !name.endsWith("module-info.class")) {
                        load(name.substring(0, name.length() - ".class".length()).replace('/', '.'), loader);
                    }
                }
            } catch (IOException e) {
                // A jar that cannot be read gives the archive nothing.
            }
        }
    }

    private static void load(String name, ClassLoader loader) {
        try {
            Class.forName(name, false, loader);
        } catch (ClassNotFoundException | LinkageError e) {
            // A class needing what this JVM lacks (an optional library) stays out of the archive.
        }
    }
}

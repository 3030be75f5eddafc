// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import java.io.IOException;
import java.util.Enumeration;
import java.util.jar.JarEntry;
import java.util.jar.JarFile;

/**
 * The run that writes the class-data-sharing archive (the launcher sets
 * {@value #PROPERTY} then) loads every class of the class path's jars: the
 * archive holds only the classes its run loaded, and whichever command comes
 * first must not leave the others to load from the jars ever after.
 */
final class SharedArchive {

    static final String PROPERTY = "swinv.archive";

    private SharedArchive() {
    }

    /** Loads, without initialising, the classes of the class path when this run writes the archive. */
    static void loadClassesIfDumping() {
        if (!Boolean.getBoolean(PROPERTY)) {
            return;
        }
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
                // A jar that cannot be read gives the archive nothing; the run itself is done.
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

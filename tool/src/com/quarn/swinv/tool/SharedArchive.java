// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import java.io.ByteArrayInputStream;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;

/**
 * The run that lists the classes of the class-data-sharing archive (the
 * launcher sets {@value #PROPERTY} to {@code dump} then, in a JVM of its own
 * after the command): it runs, its output dropped, the everyday lines of the
 * commands, against a registry of its own in a temporary folder and the
 * system's package database, read only. The archive is made of the classes
 * that run loaded, the JDK's among them, in place of the JDK's own archive:
 * every megabyte of an archive costs each start-up its mapping, and the
 * JDK's holds some 1,300 classes that no line of the tool loads. A line read
 * by picocli (help, a mistake) loads the rest from the jars.
 */
final class SharedArchive {

    static final String PROPERTY = "swinv.archive";

    /** The IDs of the run's own components. */
    private static final String SUITE = "swinv.archive.suite";
    private static final String FEATURE = "swinv.archive.feature";
    private static final String READ = "swinv.archive.read";

    private SharedArchive() {
    }

    static boolean isDumping() {
        return "dump".equals(System.getProperty(PROPERTY));
    }

    /** Runs the lines whose classes go into the archive, writing nothing outside a temporary folder. */
    static void prepare() {
        PrintStream none = new PrintStream(OutputStream.nullOutputStream(), false, StandardCharsets.UTF_8);
        Streams streams = new Streams(none, none, false, false);
        Path folder = null;
        try {
            folder = Files.createTempDirectory("swinv-archive-");
            String root = folder.resolve("registry").toString();
            Path json = folder.resolve("component.json");
            Files.writeString(json, "{\"id\": \"" + READ + "\", \"instance\": 1, \"version\": \"1.0\","
                    + " \"type\": \"component\", \"data\": {\"license\": \"Apache-2.0\"}}");
            String[][] lines = {
                {"register", "--id", SUITE, "--version", "1.0", "--name", "en=Suite", "--type", "product",
                    "--location", folder.toString(), "--vendor", "Someone <someone@example.org>"},
                {"register", "--id", FEATURE, "--version", "1.0", "--type", "feature", "--parent", SUITE,
                    "--requires", SUITE, "--data", "license=Apache-2.0"},
                {"register", "--json", json.toString()},
                {"status"}, {"list"}, {"list", "--tsv"}, {"list", "--table"}, {"list", "--json"},
                {"list", "--broken"}, {"list", "swinv.archive.*"}, {"show", FEATURE}, {"show", "--json", SUITE},
                {"verify"}, {"verify", "--json"}, {"export"},
                {"export", "-o", folder.resolve("export.json").toString()},
                {"metrics", "-o", folder.resolve("swinv.prom").toString()},
                {"unregister", "--id", READ},
            };
            for (String[] line : lines) {
                run(streams, "--root", root, line);
            }
            // As a deployment tool registers: the component on standard input.
            InputStream in = System.in;
            System.setIn(new ByteArrayInputStream(Files.readAllBytes(json)));
            try {
                run(streams, "--root", root, new String[] {"register", "--json", "-"});
            } finally {
                System.setIn(in);
            }
            run(streams, "--root", root, new String[] {"unregister", "--id", READ});
        } catch (IOException | RuntimeException e) {
            // Without a folder of its own the run's registry lines load nothing.
        } finally {
            if (folder != null) {
                remove(folder.toFile());
            }
        }
        // The registries a user's lines read, and the system's packages: read only.
        for (String[] line : new String[][] {{"status"}, {"list"}, {"list", "--system"}, {"list", "--system", "--json"},
            {"export", "--system"}}) {
            run(streams, null, null, line);
        }
    }

    private static void run(Streams streams, String option, String value, String[] line) {
        String[] args = line;
        if (option != null) {
            args = new String[line.length + 2];
            args[0] = option;
            args[1] = value;
            System.arraycopy(line, 0, args, 2, line.length);
        }
        try {
            Swinv.run(args, streams);
        } catch (RuntimeException | LinkageError e) {
            // A line that fails here (no native library, say) gives the archive less.
        }
    }

    /** Removes the file, or the folder and what it holds; a link is removed, never followed. */
    private static void remove(File file) {
        File[] inside = Files.isSymbolicLink(file.toPath()) ? null : file.listFiles();
        if (inside != null) {
            for (File each : inside) {
                remove(each);
            }
        }
        file.delete();
    }
}

// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Random;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * Whole commands run in this JVM through {@link Swinv#run}, over the real
 * native library and registry library, each test in a registry root of its
 * own: the output and exit status a user sees.
 */
class CommandsTest {

    @TempDir
    Path work;

    private String root() {
        return work.resolve("registry").toString();
    }

    private static void assertRun(TestStreams.Run run, int status, String out, String err) {
        assertEquals(err, run.err(), "stderr");
        assertEquals(out, run.out(), "stdout");
        assertEquals(status, run.status(), "exit status");
    }

    @Test
    void registerListShowUnregister() {
        assertRun(TestStreams.run("--root", root(), "register", "--id", "com.example.a", "--version", "1.0",
                "--name", "en=Alpha", "--type", "product", "--vendor", "Quarn"), 0, "registered: com.example.a/1/1.0\n",
                "");
        assertRun(TestStreams.run("--root", root(), "register", "--id", "com.example.b", "--version", "2",
                "--parent", "com.example.a"), 0, "registered: com.example.b/1/2\n", "");
        assertRun(TestStreams.run("--root", root(), "list"), 0,
                "com.example.a\t1\t1.0\tproduct\t-\tAlpha\t-\n" + "com.example.b\t1\t2\tcomponent\t-\t-\t-\n", "");
        assertRun(TestStreams.run("show", "com.example.a", "--root", root()), 0, """
                id: com.example.a
                instance: 1
                version: 1.0
                unique-name: -
                type: product
                location: -
                uninstaller: -
                vendor: Quarn
                display-name: en=Alpha
                parent: -
                """, "");
        assertRun(TestStreams.run("--root", root(), "unregister", "--id", "com.example.a"), 0,
                "unregistered: com.example.a/1/1.0\n", "");
        assertRun(TestStreams.run("--root", root(), "show", "com.example.a"), 1, "",
                "swinv: not found: com.example.a\n");
        // Its child now misses its parent.
        assertRun(TestStreams.run("--root", root(), "list", "--broken"), 0,
                "com.example.b\t1\t2\tcomponent\t-\t-\tparent=com.example.a/0\n", "");
    }

    @Test
    void aMistakeIsExit64BeforeTheRegistryIsTouched() {
        assertRun(TestStreams.run("--root", root(), "register", "--version", "1"), 64, "",
                "swinv: register: no component ID given (--id); see 'swinv register --help'\n");
        assertRun(TestStreams.run("--root", root(), "list", "--type", "kind"), 64, "",
                "swinv: list: --type: not product, feature or component: kind; see 'swinv list --help'\n");
        assertEquals(false, Files.exists(work.resolve("registry")), "a refused command line created the registry");
    }

    @Test
    void aRootThatCannotBeUsedIsExit3() throws IOException {
        Path file = Files.createFile(work.resolve("file"));
        assertRun(TestStreams.run("--root", file.toString(), "list"), 3, "",
                "swinv: registry root " + file + " is not a directory\n");
        Path damaged = Files.createDirectory(work.resolve("damaged"));
        byte[] junk = new byte[8192];
        new Random(7).nextBytes(junk);
        Files.write(damaged.resolve("registry.db"), junk);
        assertRun(TestStreams.run("--root", damaged.toString(), "show", "com.example.a"), 3, "",
                "swinv: cannot read the registry under " + damaged + ": file is not a database\n");
    }
}

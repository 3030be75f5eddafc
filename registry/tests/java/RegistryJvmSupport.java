// SPDX-License-Identifier: Apache-2.0
import com.quarn.swinv.core.BrindleRegistry;
import com.quarn.swinv.core.ComponentDescription;
import com.quarn.swinv.core.ComponentReference;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Comparator;
import java.util.Objects;
import java.util.stream.Stream;
import java.util.zip.ZipEntry;
import java.util.zip.ZipOutputStream;

/**
 * What the JVM tests over the real registry share: loading both libraries,
 * checks that count failures, temporary roots, old registry archives.
 */
final class RegistryJvmSupport {
    private int failures;

    /** Loads libinstdb.so.1 (args[0]) first, so that libswinv.so.1 (args[1]) binds to it. */
    static RegistryJvmSupport load(String instdb, String swinv) {
        System.load(instdb);
        System.setProperty(BrindleRegistry.LIBRARY_PROPERTY, swinv);
        BrindleRegistry.load();
        return new RegistryJvmSupport();
    }

    void expect(String what, Object want, Object got) {
        if (!Objects.equals(want, got)) {
            System.err.println("FAILED " + what + ": want <" + show(want) + "> got <" + show(got) + ">");
            failures++;
        }
    }

    void fail(String what, Throwable t) {
        System.err.println("FAILED " + what + ": " + t);
        failures++;
    }

    /** Ends the program: status 0 when every check held. */
    void exit() {
        BrindleRegistry.cleanup();
        System.exit(failures == 0 ? 0 : 1);
    }

    /** Java strings shown with their UTF-16 units, so that surrogates can be read. */
    static String show(Object value) {
        if (!(value instanceof String)) {
            return String.valueOf(value);
        }
        StringBuilder out = new StringBuilder();
        for (char c : ((String) value).toCharArray()) {
            out.append(c >= 0x20 && c < 0x7f ? String.valueOf(c) : String.format("\\u%04x", (int) c));
        }
        return out.toString();
    }

    static String identity(ComponentReference r) {
        return r == null ? null : r.getID() + "/" + r.getInstance() + "/" + r.getVersion();
    }

    static Path temporaryRoot() throws IOException {
        String base = System.getenv("TMPDIR");
        return Files.createTempDirectory(Path.of(base == null || base.isEmpty() ? "/tmp" : base), "instdb-jvm-");
    }

    static void remove(Path root) throws IOException {
        try (Stream<Path> paths = Files.walk(root)) {
            for (Path p : (Iterable<Path>) paths.sorted(Comparator.reverseOrder())::iterator) {
                Files.delete(p);
            }
        }
    }

    /** An old registry archive holding registry.txt with these bytes. */
    static void writeOldRegistry(Path archive, byte[] text) throws IOException {
        try (OutputStream file = Files.newOutputStream(archive); ZipOutputStream zip = new ZipOutputStream(file)) {
            zip.putNextEntry(new ZipEntry("registry.txt"));
            zip.write(text);
            zip.closeEntry();
        }
    }

    /** An old registry text of plain components: each ID with instance 1 and version 1.0. */
    static byte[] numberedRegistry(String prefix, int n) {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        out.writeBytes("swinv-old-registry\t1\n".getBytes(java.nio.charset.StandardCharsets.UTF_8));
        for (int i = 0; i < n; i++) {
            String line = "component\t" + prefix + i + "\t1\nversion\t1.0\nend\n";
            out.writeBytes(line.getBytes(java.nio.charset.StandardCharsets.UTF_8));
        }
        return out.toByteArray();
    }

    /** Number of listed components with this ID. */
    static long countById(Iterable<ComponentDescription> all, String id) {
        long n = 0;
        for (ComponentDescription c : all) {
            if (id.equals(c.getID())) {
                n++;
            }
        }
        return n;
    }
}

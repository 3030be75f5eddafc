// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import java.io.ByteArrayInputStream;
import java.io.File;
import java.io.FileInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.UncheckedIOException;
import java.nio.charset.CharacterCodingException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Set;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * Licences as CycloneDX writes them: an SPDX identifier or expression where
 * the text is one, else a licence {@code name}; never a guess. A Debian
 * package's come from the {@code License:} of the {@code Files: *}
 * paragraph of its machine-readable (DEP-5) {@code copyright} file, under
 * {@code $SWINV_DOC_DIR} or {@code /usr/share/doc}.
 */
final class Licenses {

    static final String DOC_DIR_VARIABLE = "SWINV_DOC_DIR";

    /** DEP-5's short names whose text is that of one SPDX licence. */
    private static final Map<String, String> DEP5 = new HashMap<>();

    /** SPDX identifiers that are taken as written (each one the CycloneDX schema knows). */
    private static final Set<String> SPDX = Set.of("0BSD", "AGPL-3.0-only", "AGPL-3.0-or-later", "Apache-1.0",
            "Apache-1.1", "Apache-2.0", "Artistic-1.0", "Artistic-2.0", "BSD-2-Clause", "BSD-3-Clause",
            "BSD-4-Clause", "BSL-1.0", "CC-BY-3.0", "CC-BY-4.0", "CC-BY-SA-3.0", "CC-BY-SA-4.0", "CC0-1.0",
            "CDDL-1.0", "EPL-1.0", "EPL-2.0", "GFDL-1.2-only", "GFDL-1.2-or-later", "GFDL-1.3-only",
            "GFDL-1.3-or-later", "GPL-1.0-only", "GPL-1.0-or-later", "GPL-2.0-only", "GPL-2.0-or-later",
            "GPL-3.0-only", "GPL-3.0-or-later", "ISC", "LGPL-2.0-only", "LGPL-2.0-or-later", "LGPL-2.1-only",
            "LGPL-2.1-or-later", "LGPL-3.0-only", "LGPL-3.0-or-later", "LPPL-1.3c", "MIT", "MIT-0", "MPL-1.0",
            "MPL-1.1", "MPL-2.0", "NCSA", "OFL-1.1", "OpenSSL", "PostgreSQL", "Python-2.0", "QPL-1.0",
            "Unlicense", "W3C", "WTFPL", "X11", "ZPL-2.1", "Zlib", "curl");

    /** SPDX licence exceptions taken after {@code WITH}. */
    private static final Set<String> EXCEPTIONS = Set.of("Autoconf-exception-2.0", "Autoconf-exception-3.0",
            "Bison-exception-2.2", "Classpath-exception-2.0", "GCC-exception-3.1", "LLVM-exception",
            "OpenSSL-exception");

    static {
        String[][] pairs = {{"Apache-1.0", "Apache-1.0"}, {"Apache-1.1", "Apache-1.1"}, {"Apache-2.0", "Apache-2.0"},
            {"Artistic-1.0", "Artistic-1.0"}, {"Artistic-2.0", "Artistic-2.0"}, {"BSD-2-clause", "BSD-2-Clause"},
            {"BSD-3-clause", "BSD-3-Clause"}, {"BSD-4-clause", "BSD-4-Clause"}, {"ISC", "ISC"},
            {"CC0-1.0", "CC0-1.0"}, {"CC-BY-3.0", "CC-BY-3.0"}, {"CC-BY-4.0", "CC-BY-4.0"},
            {"CC-BY-SA-3.0", "CC-BY-SA-3.0"}, {"CC-BY-SA-4.0", "CC-BY-SA-4.0"}, {"CDDL-1.0", "CDDL-1.0"},
            {"EPL-1.0", "EPL-1.0"}, {"EPL-2.0", "EPL-2.0"}, {"Expat", "MIT"}, {"GPL-1", "GPL-1.0-only"},
            {"GPL-1+", "GPL-1.0-or-later"}, {"GPL-2", "GPL-2.0-only"}, {"GPL-2+", "GPL-2.0-or-later"},
            {"GPL-3", "GPL-3.0-only"}, {"GPL-3+", "GPL-3.0-or-later"}, {"LGPL-2", "LGPL-2.0-only"},
            {"LGPL-2+", "LGPL-2.0-or-later"}, {"LGPL-2.1", "LGPL-2.1-only"}, {"LGPL-2.1+", "LGPL-2.1-or-later"},
            {"LGPL-3", "LGPL-3.0-only"}, {"LGPL-3+", "LGPL-3.0-or-later"}, {"AGPL-3", "AGPL-3.0-only"},
            {"AGPL-3+", "AGPL-3.0-or-later"}, {"GFDL-1.2", "GFDL-1.2-only"}, {"GFDL-1.2+", "GFDL-1.2-or-later"},
            {"GFDL-1.3", "GFDL-1.3-only"}, {"GFDL-1.3+", "GFDL-1.3-or-later"}, {"LPPL-1.3c", "LPPL-1.3c"},
            {"MPL-1.0", "MPL-1.0"}, {"MPL-1.1", "MPL-1.1"}, {"MPL-2.0", "MPL-2.0"}, {"Python-2.0", "Python-2.0"},
            {"QPL-1.0", "QPL-1.0"}, {"W3C", "W3C"}, {"Zlib", "Zlib"}, {"Zope-2.1", "ZPL-2.1"}};
        for (String[] pair : pairs) {
            DEP5.put(pair[0].toLowerCase(Locale.ROOT), pair[1]);
        }
    }

    private Licenses() {
    }

    /** The doc directory that holds each package's {@code copyright} file. */
    static Path docDir() {
        String named = System.getenv(DOC_DIR_VARIABLE);
        return Path.of(named != null && !named.isEmpty() ? named : "/usr/share/doc");
    }

    /**
     * The licence of a Debian package from its DEP-5 copyright file, or null
     * when there is no such file, it is not machine-readable, or it has no
     * {@code Files: *} paragraph with a licence.
     */
    static License ofDebianPackage(Path docDir, String name) {
        return ofDebianPackage(docDir.toString(), name, new byte[BLOCK]);
    }

    /**
     * The licences of many packages, as {@link #ofDebianPackage} finds each
     * (null for a null name), read on a few threads: a system's thousand
     * copyright files are a thousand opens and reads, each short.
     */
    static License[] ofDebianPackages(Path docDir, String[] names) {
        return reading(docDir, names).results();
    }

    /** The same, begun on other threads; {@link Reading#results()} waits for the answers. */
    static Reading reading(Path docDir, String[] names) {
        Reading reading = new Reading(docDir.toString(), names);
        int helpers = Math.min(Math.min(READERS, Runtime.getRuntime().availableProcessors()) - 1, names.length / 64);
        reading.threads = new Thread[Math.max(helpers, 0)];
        for (int i = 0; i < reading.threads.length; i++) {
            reading.threads[i] = new Thread(reading, "swinv-licenses-" + i);
            reading.threads[i].setDaemon(true);
            reading.threads[i].start();
        }
        return reading;
    }

    /** Packages' licences being read: each thread takes the next package not taken. */
    static final class Reading implements Runnable {
        private final String docDir;
        private final String[] names;
        private final License[] licenses;
        private final AtomicInteger next = new AtomicInteger();
        private Thread[] threads;

        private Reading(String docDir, String[] names) {
            this.docDir = docDir;
            this.names = names;
            this.licenses = new License[names.length];
        }

        @Override
        public void run() {
            byte[] buffer = new byte[BLOCK];
            for (int i = next.getAndIncrement(); i < names.length; i = next.getAndIncrement()) {
                if (names[i] != null) {
                    licenses[i] = ofDebianPackage(docDir, names[i], buffer);
                }
            }
        }

        /** Each package's licence or null, read on this thread too what the others have not begun. */
        License[] results() {
            run();
            boolean interrupted = false;
            for (Thread thread : threads) {
                while (true) {
                    try {
                        // Joining makes what the thread wrote visible here.
                        thread.join();
                        break;
                    } catch (InterruptedException e) {
                        // Every answer is needed: wait on, and keep the interrupt for the caller.
                        interrupted = true;
                    }
                }
            }
            if (interrupted) {
                Thread.currentThread().interrupt();
            }
            return licenses;
        }
    }

    /** Threads that read copyright files at once, the caller's included. */
    private static final int READERS = 4;

    /** Bytes read at a time; the header and the {@code Files: *} paragraph are within the first in most files. */
    private static final int BLOCK = 8192;

    private static License ofDebianPackage(String docDir, String name, byte[] buffer) {
        if (name == null || name.isEmpty() || name.contains("/") || name.startsWith(".")) {
            return null;
        }
        File file = new File(docDir + "/" + name + "/copyright");
        String license;
        // A regular file only (a link into another package's docs is fine, a FIFO would block).
        if (!file.isFile() || file.length() > 16 << 20) {
            return null;
        }
        try (InputStream in = new FileInputStream(file)) {
            license = dep5License(in, buffer);
        } catch (IOException | RuntimeException e) {
            return null;
        }
        return ofSynopsis(license);
    }

    /** The licence of a copyright file's {@code Files: *} synopsis; null for none. */
    private static License ofSynopsis(String license) {
        if (license == null) {
            return null;
        }
        String spdx = spdx(license, true);
        return spdx != null ? of(spdx) : named(license);
    }

    /** What reading a copyright file does once it is open, on those bytes: for {@link ListingWarmUp}. */
    static License ofCopyrightText(byte[] text, byte[] buffer) throws IOException {
        return ofSynopsis(dep5License(new ByteArrayInputStream(text), buffer));
    }

    /** A registered component's {@code license} value: an SPDX expression, else a name. */
    static License ofValue(String value) {
        if (value == null || value.isBlank()) {
            return null;
        }
        String spdx = spdx(value.strip(), false);
        return spdx != null ? of(spdx) : named(value.strip());
    }

    /** The licence synopsis of the {@code Files: *} paragraph, or null. */
    static String dep5License(String text) {
        try {
            return dep5License(new ByteArrayInputStream(text.getBytes(StandardCharsets.UTF_8)), new byte[16]);
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
    }

    /**
     * The same, read line by line from UTF-8 bytes: the header and the
     * {@code Files: *} paragraph come first in nearly every file, so the
     * licence texts after them (often most of the file) are never read.
     * Lines end as {@link java.io.BufferedReader#readLine()} ends them; each
     * line read must be UTF-8.
     *
     * @param buffer where to read, grown (not kept) for a longer line
     * @throws CharacterCodingException for a line read that is not UTF-8
     */
    static String dep5License(InputStream in, byte[] buffer) throws IOException {
        Paragraph paragraph = new Paragraph();
        byte[] bytes = buffer;
        int start = 0;
        int end = 0;
        boolean eof = false;
        // After a CR: an LF that follows belongs to that line's end.
        boolean afterReturn = false;
        while (true) {
            // The next whole line in bytes[start, lineEnd), read further as needed.
            int lineEnd = -1;
            int scan = start;
            while (lineEnd < 0) {
                if (afterReturn && scan < end) {
                    afterReturn = false;
                    if (bytes[start] == '\n') {
                        start++;
                    }
                    scan = start;
                }
                while (scan < end && bytes[scan] != '\n' && bytes[scan] != '\r') {
                    scan++;
                }
                if (scan < end) {
                    lineEnd = scan;
                    break;
                }
                if (eof) {
                    break;
                }
                if (start > 0) {
                    System.arraycopy(bytes, start, bytes, 0, end - start);
                    end -= start;
                    scan -= start;
                    start = 0;
                }
                if (end == bytes.length) {
                    bytes = Arrays.copyOf(bytes, bytes.length * 2);
                }
                int n = in.read(bytes, end, bytes.length - end);
                if (n < 0) {
                    eof = true;
                } else {
                    end += n;
                }
            }
            String line;
            if (lineEnd >= 0) {
                line = text(bytes, start, lineEnd);
                afterReturn = bytes[lineEnd] == '\r';
                start = lineEnd + 1;
            } else {
                // The last line, unless the file ended with a line's end.
                line = start < end ? text(bytes, start, end) : null;
                start = end;
            }
            if (paragraph.take(line)) {
                return paragraph.license;
            }
        }
    }

    /** The line's text: ASCII as it is, anything else only when it is UTF-8. */
    private static String text(byte[] bytes, int from, int to) throws CharacterCodingException {
        for (int i = from; i < to; i++) {
            if (bytes[i] < 0) {
                if (!isUtf8(bytes, i, to)) {
                    throw new CharacterCodingException();
                }
                return new String(bytes, from, to - from, StandardCharsets.UTF_8);
            }
        }
        return new String(bytes, from, to - from, StandardCharsets.ISO_8859_1);
    }

    /**
     * Whether the bytes are well-formed UTF-8 as a strict decoder takes it:
     * no overlong form, no surrogate, nothing above U+10FFFF, no sequence cut
     * short. Checked by hand: a decoder object per line costs more than the
     * line.
     */
    static boolean isUtf8(byte[] bytes, int from, int to) {
        int i = from;
        while (i < to) {
            int b = bytes[i] & 0xff;
            if (b < 0x80) {
                i++;
                continue;
            }
            int more;
            int low = 0x80;
            int high = 0xbf;
            if (b >= 0xc2 && b <= 0xdf) {
                more = 1;
            } else if (b >= 0xe0 && b <= 0xef) {
                more = 2;
                if (b == 0xe0) {
                    low = 0xa0;
                } else if (b == 0xed) {
                    high = 0x9f;
                }
            } else if (b >= 0xf0 && b <= 0xf4) {
                more = 3;
                if (b == 0xf0) {
                    low = 0x90;
                } else if (b == 0xf4) {
                    high = 0x8f;
                }
            } else {
                return false;
            }
            if (i + more >= to) {
                return false;
            }
            int second = bytes[i + 1] & 0xff;
            if (second < low || second > high) {
                return false;
            }
            for (int k = 2; k <= more; k++) {
                if ((bytes[i + k] & 0xc0) != 0x80) {
                    return false;
                }
            }
            i += more + 1;
        }
        return true;
    }

    /** The fields of the paragraph being read that tell the licence, taken line by line. */
    private static final class Paragraph {

        boolean header = true;
        boolean any;
        String field;
        String format;
        String files;
        String license;

        /**
         * Takes one line (null at the end of the file).
         *
         * @return true when the answer is known: {@link #license}, the
         *         licence or null for none
         */
        boolean take(String line) {
            if (line == null || line.isBlank()) {
                if (any) {
                    if (header) {
                        if (format == null || !(format.contains("copyright-format/1.0") || format.contains("dep5"))) {
                            license = null;
                            return true;
                        }
                        header = false;
                    }
                    if (files != null && hasStar(files.strip())) {
                        if (license != null && license.isEmpty()) {
                            license = null;
                        }
                        return true;
                    }
                    any = false;
                    format = null;
                    files = null;
                    license = null;
                }
                field = null;
                return line == null;
            }
            if (line.startsWith("#")) {
                return false;
            }
            if (line.charAt(0) == ' ' || line.charAt(0) == '\t') {
                // Only Files goes on over lines that matter here; a licence's
                // text can run to thousands of lines and is never kept.
                if ("files".equals(field)) {
                    files = files + "\n" + line.strip();
                }
                return false;
            }
            int colon = line.indexOf(':');
            if (colon <= 0) {
                return false;
            }
            field = line.substring(0, colon).strip().toLowerCase(Locale.ROOT);
            any = true;
            String value = line.substring(colon + 1).strip();
            switch (field) {
                case "format" -> format = value;
                case "files" -> files = value;
                case "license" -> license = value;
                default -> {
                    // Not one that tells the licence.
                }
            }
            return false;
        }
    }

    /** Whether one of the whitespace-separated words is {@code *}. */
    private static boolean hasStar(String files) {
        for (String word : words(files)) {
            if (word.equals("*")) {
                return true;
            }
        }
        return false;
    }

    /**
     * The words of a stripped text between runs of ASCII whitespace, as
     * {@code split("\\s+")} gives them (one empty word for an empty text),
     * without compiling a pattern each time.
     */
    static List<String> words(String text) {
        List<String> words = new ArrayList<>();
        int from = 0;
        int length = text.length();
        while (true) {
            int to = from;
            while (to < length && !asciiSpace(text.charAt(to))) {
                to++;
            }
            words.add(text.substring(from, to));
            while (to < length && asciiSpace(text.charAt(to))) {
                to++;
            }
            if (to >= length) {
                return words;
            }
            from = to;
        }
    }

    private static boolean asciiSpace(char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == 0x0b || c == '\f' || c == '\r';
    }

    /**
     * The text as an SPDX expression: names joined by {@code or}/{@code and}
     * (either case), each a known SPDX identifier or, from a DEP-5 file, one
     * of DEP-5's short names with an SPDX equivalent; null when any part is
     * not (a comma, an exception DEP-5 words in prose, an unknown name).
     */
    static String spdx(String text, boolean dep5) {
        List<String> words = words(text.strip());
        StringBuilder expression = new StringBuilder();
        boolean wantName = true;
        for (int i = 0; i < words.size(); i++) {
            String word = words.get(i);
            if (wantName) {
                String id = dep5 ? DEP5.get(word.toLowerCase(Locale.ROOT)) : null;
                if (id == null && SPDX.contains(word) && !(dep5 && word.equals("MIT"))) {
                    // DEP-5 calls MIT ambiguous (it names Expat so): not taken as SPDX's MIT.
                    id = word;
                }
                if (id == null) {
                    return null;
                }
                expression.append(id);
                if (!dep5 && i + 2 < words.size() && words.get(i + 1).equals("WITH")
                        && EXCEPTIONS.contains(words.get(i + 2))) {
                    expression.append(" WITH ").append(words.get(i + 2));
                    i += 2;
                }
                wantName = false;
            } else {
                String operator = word.toUpperCase(Locale.ROOT);
                if (!operator.equals("OR") && !operator.equals("AND")) {
                    return null;
                }
                expression.append(' ').append(operator).append(' ');
                wantName = true;
            }
        }
        return wantName ? null : expression.toString();
    }

    /**
     * A component's licence as CycloneDX has it: an SPDX {@code expression},
     * or one licence by its SPDX {@code id} or by its {@code name}.
     *
     * @param field {@code expression}, {@code id} or {@code name}
     */
    record License(String field, String value) {

        /** Writes it as the component's {@code licenses} array of one choice. */
        void write(JsonText json) {
            json.beginArray().beginObject();
            if (field.equals("expression")) {
                json.member("expression", value);
            } else {
                json.name("license").beginObject().member(field, value).endObject();
            }
            json.endObject().endArray();
        }
    }

    /** One identifier as a licence {@code id}, an expression as an {@code expression}. */
    private static License of(String spdx) {
        return new License(spdx.contains(" ") ? "expression" : "id", spdx);
    }

    private static License named(String name) {
        return new License("name", name);
    }
}

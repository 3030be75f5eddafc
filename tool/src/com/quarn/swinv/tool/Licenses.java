// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import com.google.gson.JsonArray;
import com.google.gson.JsonObject;
import java.io.BufferedReader;
import java.io.IOException;
import java.io.StringReader;
import java.io.UncheckedIOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.HashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Set;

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
    static JsonArray ofDebianPackage(Path docDir, String name) {
        if (name == null || name.isEmpty() || name.contains("/") || name.startsWith(".")) {
            return null;
        }
        Path file = docDir.resolve(name).resolve("copyright");
        String license;
        try {
            // A regular file only (a link into another package's docs is fine, a FIFO would block).
            if (!Files.isRegularFile(file) || Files.size(file) > 16 << 20) {
                return null;
            }
            try (BufferedReader reader = Files.newBufferedReader(file, StandardCharsets.UTF_8)) {
                license = dep5License(reader);
            }
        } catch (IOException | RuntimeException e) {
            return null;
        }
        if (license == null) {
            return null;
        }
        String spdx = spdx(license, true);
        return spdx != null ? of(spdx) : named(license);
    }

    /** A registered component's {@code license} value: an SPDX expression, else a name. */
    static JsonArray ofValue(String value) {
        if (value == null || value.isBlank()) {
            return null;
        }
        String spdx = spdx(value.strip(), false);
        return spdx != null ? of(spdx) : named(value.strip());
    }

    /** The licence synopsis of the {@code Files: *} paragraph, or null. */
    static String dep5License(String text) {
        try {
            return dep5License(new BufferedReader(new StringReader(text)));
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
    }

    /**
     * The same, read paragraph by paragraph: the header and the
     * {@code Files: *} paragraph come first in nearly every file, so the
     * licence texts after them (often most of the file) are never read.
     */
    static String dep5License(BufferedReader reader) throws IOException {
        Map<String, String> paragraph = new HashMap<>();
        boolean header = true;
        String field = null;
        while (true) {
            String line = reader.readLine();
            if (line == null || line.isBlank()) {
                if (!paragraph.isEmpty()) {
                    if (header) {
                        String format = paragraph.get("format");
                        if (format == null || !(format.contains("copyright-format/1.0") || format.contains("dep5"))) {
                            return null;
                        }
                        header = false;
                    }
                    String files = paragraph.get("files");
                    if (files != null && List.of(files.strip().split("\\s+")).contains("*")) {
                        String license = paragraph.get("license");
                        return license == null || license.isEmpty() ? null : license;
                    }
                    paragraph.clear();
                }
                if (line == null) {
                    return null;
                }
                field = null;
                continue;
            }
            if (line.startsWith("#")) {
                continue;
            }
            if (line.charAt(0) == ' ' || line.charAt(0) == '\t') {
                // Only Files goes on over lines that matter here; a licence's
                // text can run to thousands of lines and is never kept.
                if ("files".equals(field)) {
                    paragraph.merge(field, "\n" + line.strip(), String::concat);
                }
                continue;
            }
            int colon = line.indexOf(':');
            if (colon <= 0) {
                continue;
            }
            field = line.substring(0, colon).strip().toLowerCase(Locale.ROOT);
            paragraph.put(field, line.substring(colon + 1).strip());
        }
    }

    /**
     * The text as an SPDX expression: names joined by {@code or}/{@code and}
     * (either case), each a known SPDX identifier or, from a DEP-5 file, one
     * of DEP-5's short names with an SPDX equivalent; null when any part is
     * not (a comma, an exception DEP-5 words in prose, an unknown name).
     */
    static String spdx(String text, boolean dep5) {
        String[] words = text.strip().split("\\s+");
        StringBuilder expression = new StringBuilder();
        boolean wantName = true;
        for (int i = 0; i < words.length; i++) {
            String word = words[i];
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
                if (!dep5 && i + 2 < words.length && words[i + 1].equals("WITH") && EXCEPTIONS.contains(words[i + 2])) {
                    expression.append(" WITH ").append(words[i + 2]);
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

    /** One identifier as a licence {@code id}, an expression as an {@code expression}. */
    private static JsonArray of(String spdx) {
        JsonObject choice = new JsonObject();
        if (spdx.contains(" ")) {
            choice.addProperty("expression", spdx);
        } else {
            JsonObject license = new JsonObject();
            license.addProperty("id", spdx);
            choice.add("license", license);
        }
        JsonArray licenses = new JsonArray();
        licenses.add(choice);
        return licenses;
    }

    private static JsonArray named(String name) {
        JsonObject license = new JsonObject();
        license.addProperty("name", name);
        JsonObject choice = new JsonObject();
        choice.add("license", license);
        JsonArray licenses = new JsonArray();
        licenses.add(choice);
        return licenses;
    }
}
